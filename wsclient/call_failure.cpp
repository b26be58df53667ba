/*
 * Maps each of the library's own call failure codes to a fixed log text; any other HRESULT gives
 * null.
 */
#include "wsclient/call_failure.h"

namespace registration {

const wchar_t* DescribeCallFailure(HRESULT hr) noexcept {
    switch (hr) {
        case kHrCallTimedOut: return L"callWSIntruAPI: the service did not answer in time";
        case kHrSchemeRefused: return L"callWSIntruAPI: the service URL is not https; nothing was sent";
        case kHrRedirectRefused: return L"callWSIntruAPI: the service answered with a redirect, which is not followed";
        case kHrAnswerTooLarge: return L"callWSIntruAPI: the answer is too large";
        case kHrAnswerTooDeep: return L"callWSIntruAPI: the answer nests its elements too deeply";
        case kHrDocumentTypeRefused: return L"callWSIntruAPI: the answer carries a document type declaration";
        case kHrAnswerEncodingRefused: return L"callWSIntruAPI: the answer is neither UTF-8 nor UTF-16 with its byte-order mark";
        case kHrAnswerMarkupTooLong: return L"callWSIntruAPI: the answer holds a name, word or tag too long to be the service's";
        // The returned texts are string literals, so no caller frees them; null marks an HRESULT
        // this table does not cover.
        default: return nullptr;
    }
}

}  // namespace registration
