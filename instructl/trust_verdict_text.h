#pragma once
// What the module trust check's refusals mean, for support staff. Pure.
#include "platform/win32.h"

#include <string>

namespace instructl {

// A short reason for a refusal by NvValidateModule (a system error code or
// WinVerifyTrust's HRESULT); a general one for codes it does not know. Empty
// for 0 (accepted).
[[nodiscard]] std::wstring TrustVerdictText(DWORD verdict);

}  // namespace instructl
