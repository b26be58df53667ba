#pragma once
// The SOAP fault a server sent with HTTP status 500, as far as it parsed.
#include <string>

namespace registration {

enum SoapFaultCode : int {
    kSoapFaultNone = 0,
    kSoapFaultVersionMismatch = 100,
    kSoapFaultMustUnderstand = 200,
    kSoapFaultClient = 300,
    kSoapFaultServer = 400,
};

struct SoapFaultCodeInfo {
    const wchar_t* localName;
    SoapFaultCode code;
    const wchar_t* description;
};
inline constexpr SoapFaultCodeInfo kSoapFaultCodes[] = {
    {L"VersionMismatch", kSoapFaultVersionMismatch, L"SOAP Version Mismatch Error"},
    {L"MustUnderstand", kSoapFaultMustUnderstand, L"SOAP Must Understand Error"},
    {L"Client", kSoapFaultClient, L"SOAP Invalid Request"},
    {L"Server", kSoapFaultServer, L"SOAP Server Application Faulted"},
};

struct SoapFault {
    int code = kSoapFaultNone;
    std::wstring codeText;  // the local part of faultcode as sent
    std::wstring faultString;
    std::wstring faultActor;
    std::wstring detail;

    void Clear() {
        code = kSoapFaultNone;
        codeText.clear();
        faultString.clear();
        faultActor.clear();
        detail.clear();
    }
};

}  // namespace registration
