/*
 * Describes the one operation as constant tables for the root handler: field entries locate each
 * parameter inside RorurerurevorizODParams by offset, and the function and header entries point at
 * them. CregistrationT joins a transport with the root handler. A call creates the SAX reader
 * once, points the parameter record at params_, writes and sends the request, parses the answer
 * into that same record, then clears the record and the parse state. The caller's strings are only
 * borrowed for the length of one call.
 */
#pragma once
// Client proxy of the registration web service: the operation RorurerurevorizOD,
// its tables, and the call sequence over a transport `TClient` (the WinINet
// transport in the library; tests substitute an in-memory one).
#include "platform/com_ptr.h"
#include "wsclient/soap_hash.h"
#include "wsclient/soap_operation_table.h"
#include "wsclient/soap_root_handler.h"

#include <cstddef>
#include <cstring>

namespace registration {

inline constexpr wchar_t kServiceNamespaceW[] = L"http://services.norvane.com/activationwizard/";
inline constexpr char kServiceNamespaceA[] = "http://services.norvane.com/activationwizard/";
// One length serves both forms, because ServiceNamespaceW and ServiceNamespaceA return the same
// count, so the two strings must stay identical.
inline constexpr int kServiceNamespaceLength = sizeof(kServiceNamespaceA) - 1;
// Passed to SendRequest as the action of every call.
inline constexpr wchar_t kRorurerurevorizODAction[] =
    L"http://services.norvane.com/activationwizard/RorurerurevorizOD";
// Used only when the constructor is given no URL.
inline constexpr wchar_t kRegistrationEndpointUrl[] =
    L"https://activation.norvane.com/activationwizard/registration.asmx";

// The four strings are the caller's BSTR pointers, not copies; the parse writes the answer into
// RorurerurevorizODResult.
struct RorurerurevorizODParams {
    BSTR Event_Code;
    BSTR Affid;
    BSTR LCID;
    BSTR Params;
    bool RorurerurevorizODResult;
};

// The field name must equal the member name, since one token gives the narrow and wide names, the
// hash and the offsetof; for Event_Code the length is 10.
#define NV_SOAP_FIELD(name, type, flags)                                                             \
    SoapFieldEntry {                                                                                 \
        #name, L## #name, static_cast<int>(sizeof(#name) - 1), SoapHash(L## #name), type, flags,      \
            offsetof(RorurerurevorizODParams, name)                                                  \
    }
// The entry with null names ends the table.
inline constexpr SoapFieldEntry kRorurerurevorizODFields[] = {
    NV_SOAP_FIELD(Event_Code, SoapType::String, kSoapIn | kSoapNullable),
    NV_SOAP_FIELD(Affid, SoapType::String, kSoapIn | kSoapNullable),
    NV_SOAP_FIELD(LCID, SoapType::String, kSoapIn | kSoapNullable),
    NV_SOAP_FIELD(Params, SoapType::String, kSoapIn | kSoapNullable),
    NV_SOAP_FIELD(RorurerurevorizODResult, SoapType::Boolean, kSoapOut),
    SoapFieldEntry{nullptr, nullptr, 0, 0, SoapType::String, 0, 0},
};
#undef NV_SOAP_FIELD

inline constexpr char kRorurerurevorizODRequestName[] = "RorurerurevorizOD";
inline constexpr wchar_t kRorurerurevorizODResponseName[] = L"RorurerurevorizODResponse";
// Lengths leave out the NUL: 17 for the request name and 26 wide characters minus one, so 25, for
// the response name.
inline constexpr SoapFunctionEntry kRorurerurevorizODFunction = {
    kRorurerurevorizODRequestName,
    static_cast<int>(sizeof(kRorurerurevorizODRequestName) - 1),
    kRorurerurevorizODResponseName,
    static_cast<int>(sizeof(kRorurerurevorizODResponseName) / sizeof(wchar_t) - 1),
    SoapHash(kRorurerurevorizODResponseName),
    sizeof(RorurerurevorizODParams),
    1,
    kSoapDocument | kSoapLiteral | kSoapWrapped,
    kServiceNamespaceA,
    kServiceNamespaceW,
    kServiceNamespaceLength,
    kRorurerurevorizODFields,
};
inline constexpr SoapFieldEntry kNoHeaderFields[] = {
    SoapFieldEntry{nullptr, nullptr, 0, 0, SoapType::String, 0, 0},
};
// No header fields, so a count of 0.
inline constexpr SoapHeaderEntry kRorurerurevorizODHeaders = {kNoHeaderFields, 0};

// Each table holds one entry and ends in nullptr.
inline const SoapFunctionEntry* const kRegistrationOperations[] = {&kRorurerurevorizODFunction, nullptr};
inline const SoapHeaderEntry* const kRegistrationHeaders[] = {&kRorurerurevorizODHeaders, nullptr};

template <typename TClient>
class CregistrationT : public TClient, public CSoapRootHandler {
public:
    // The URL goes to the transport; SetClient(true) is set before any call.
    explicit CregistrationT(const wchar_t* url = kRegistrationEndpointUrl) : TClient(url) { SetClient(true); }
    ~CregistrationT() override = default;

    // Calls the operation; `result` receives the service's answer. S_OK when
    // the exchange and the parse succeeded (whatever the answer); otherwise
    // the failing HRESULT and `result` is false.
    HRESULT RorurerurevorizOD(BSTR Event_Code, BSTR Affid, BSTR LCID, BSTR Params, bool* result);

    const SoapFunctionEntry* const* OperationTable() const override { return kRegistrationOperations; }
    const SoapHeaderEntry* const* HeaderTable() const override { return kRegistrationHeaders; }
    const wchar_t* ServiceNamespaceW(int* length) const override {
        if (length != nullptr) *length = kServiceNamespaceLength;
        return kServiceNamespaceW;
    }
    const char* ServiceNamespaceA(int* length) const override {
        if (length != nullptr) *length = kServiceNamespaceLength;
        return kServiceNamespaceA;
    }
    void* HeaderObject() override { return this; }

private:
    HRESULT Exchange(bool* result);

    RorurerurevorizODParams params_{};
};

template <typename TClient>
HRESULT CregistrationT<TClient>::RorurerurevorizOD(BSTR Event_Code, BSTR Affid, BSTR LCID, BSTR Params,
                                                   bool* result) {
    // A null result is refused before anything else; otherwise result is false on every failure
    // below.
    if (result == nullptr) return E_POINTER;
    *result = false;
    // The reader is created on the first call only and kept for later calls.
    if (!Reader()) {
        HRESULT hr = ::CoCreateInstance(kClsidSaxXmlReader, nullptr, CLSCTX_INPROC_SERVER, kIidSaxXmlReader,
                                              ReaderHolder().ReceiveVoid());
        if (FAILED(hr)) return hr;
        hr = GuardReader();
        if (FAILED(hr)) {
            ReaderHolder().Reset();  // an unguarded reader is never used
            return hr;
        }
    }
    // The proxy is installed as content handler again at the start of every call.
    HRESULT hr = Reader()->putContentHandler(this);
    if (FAILED(hr)) return hr;
    this->CleanupClient();

    // Copies the BSTR pointers only, so they must stay valid until this returns.
    params_ = RorurerurevorizODParams{Event_Code, Affid, LCID, Params, false};
    SetParameterRecord(&params_);
    hr = Exchange(result);
    // Whatever the outcome, nothing of this call's parse survives it.
    ClearParseStack();
    SetParameterRecord(nullptr);
    // Zeroing drops the borrowed pointers without freeing them.
    std::memset(&params_, 0, sizeof(params_));
    this->ReleaseReadStream();
    return hr;
}

template <typename TClient>
HRESULT CregistrationT<TClient>::Exchange(bool* result) {
    // Each step runs only when the one before succeeded, and the first failure is returned as it
    // is.
    HRESULT hr = PushHeaderState(0);
    if (FAILED(hr)) return hr;
    hr = GenerateRequest(this->WriteStream());
    if (FAILED(hr)) return hr;
    hr = this->SendRequest(kRorurerurevorizODAction, Reader());
    if (FAILED(hr)) return hr;
    ReleaseParseState();
    hr = ParseResponse(this->ReadStream());
    if (FAILED(hr)) {
        ReleaseParseState();
        return hr;
    }
    *result = params_.RorurerurevorizODResult;
    return S_OK;
}

}  // namespace registration
