#pragma once
// One SOAP call of the export: copies of the four arguments, the BSTRs made
// from them, the proxy, and the mapping of the outcome to SendInstruResult.
#include "wsclient/send_instru_result.h"

#include <oleauto.h>

#include <string>

class CNvWSInstrumentation {
public:
    CNvWSInstrumentation(const std::wstring& eventCode, const std::wstring& affid, const std::wstring& lcid,
                         const std::wstring& queryParam)
        : eventCode_(eventCode), affid_(affid), lcid_(lcid), queryParam_(queryParam) {}

    // { true, true, 0 } when the call returned S_OK (the service's own answer
    // is only logged); { false, false, hr } otherwise. Throws
    // std::bad_alloc when a BSTR cannot be made, as any allocation would.
    [[nodiscard]] SendInstruResult SendInstruData();
    [[nodiscard]] SendInstruResult callWSIntruAPI();

private:
    std::wstring eventCode_;
    std::wstring affid_;
    std::wstring lcid_;
    std::wstring queryParam_;
};

// The export's whole work: builds a CNvWSInstrumentation and sends. Nothing
// escapes: an allocation failure gives { false, false, E_OUTOFMEMORY }, any
// other exception { false, false, E_UNEXPECTED }.
[[nodiscard]] SendInstruResult SendInstrumentDataNoThrow(const std::wstring& eventCode, const std::wstring& affid,
                                                         const std::wstring& lcid,
                                                         const std::wstring& queryParam) noexcept;

namespace detail {
// The OLE Automation call that makes the parameter BSTRs; tests replace it
// to make the allocation fail or throw.
struct BstrCalls {
    decltype(&::SysAllocString) sysAllocString;
};
[[nodiscard]] BstrCalls& WsBstrCalls() noexcept;
}  // namespace detail
