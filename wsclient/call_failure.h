#pragma once
// Failures of a call that the library adds to WinINet's and the XML reader's
// own: each has an HRESULT of its own, so the pass's records tell them apart,
// and a record text for the library's log.
#include "platform/hresult_code.h"
#include "platform/win32.h"

#include <wininet.h>

namespace registration {

using Plinth::HresultFromWin32;

// The exchange did not end within the call's deadline, or WinINet timed out.
inline constexpr HRESULT kHrCallTimedOut = HresultFromWin32(ERROR_INTERNET_TIMEOUT);                  // 0x80072EE2
// The endpoint is not an https URL: nothing is sent.
inline constexpr HRESULT kHrSchemeRefused = HresultFromWin32(ERROR_INTERNET_UNRECOGNIZED_SCHEME);     // 0x80072EE6
// The service answered with a redirect (3xx), which is never followed.
inline constexpr HRESULT kHrRedirectRefused = HresultFromWin32(ERROR_HTTP_REDIRECT_FAILED);           // 0x80072F7C
// The answer is longer than kMaxAnswerBytes.
inline constexpr HRESULT kHrAnswerTooLarge = HresultFromWin32(ERROR_MESSAGE_EXCEEDS_MAX_SIZE);        // 0x800710F0
// The answer nests elements deeper than kMaxElementDepth.
inline constexpr HRESULT kHrAnswerTooDeep = static_cast<HRESULT>(0x8004B001);
// The answer carries a document type declaration (SOAP 1.1 forbids them).
inline constexpr HRESULT kHrDocumentTypeRefused = static_cast<HRESULT>(0x8004B002);
// The answer is neither UTF-8 (it holds a NUL byte: UTF-16 without its
// byte-order mark, for one) nor UTF-16 in whole code units.
inline constexpr HRESULT kHrAnswerEncodingRefused = static_cast<HRESULT>(0x8004B003);
// The answer holds a run of name characters longer than kMaxNameLength, or a
// tag longer than kMaxTagBytes.
inline constexpr HRESULT kHrAnswerMarkupTooLong = static_cast<HRESULT>(0x8004B004);

// Record text for a failure above; null for any other HRESULT.
[[nodiscard]] const wchar_t* DescribeCallFailure(HRESULT hr) noexcept;

}  // namespace registration
