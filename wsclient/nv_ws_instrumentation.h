#pragma once
// One SOAP call of the export: copies of the four arguments, the BSTRs made
// from them, the proxy, and the mapping of the outcome to SendInstruResult.
#include "wsclient/send_instru_result.h"

#include <string>

class CNvWSInstrumentation {
public:
    CNvWSInstrumentation(const std::wstring& eventCode, const std::wstring& affid, const std::wstring& lcid,
                         const std::wstring& queryParam)
        : eventCode_(eventCode), affid_(affid), lcid_(lcid), queryParam_(queryParam) {}

    // { true, true, 0 } when the call returned S_OK (the service's own answer
    // is only logged); { false, false, hr } otherwise. Throws
    // SendInstruAllocationError when a BSTR cannot be made.
    [[nodiscard]] SendInstruResult SendInstruData();
    [[nodiscard]] SendInstruResult callWSIntruAPI();

private:
    std::wstring eventCode_;
    std::wstring affid_;
    std::wstring lcid_;
    std::wstring queryParam_;
};
