/*
 * Tests the outage rule of instrumentation::CServiceOutage. GotNoHttpAnswer decides from an
 * HRESULT whether a call failed before any HTTP answer came back. CServiceOutage counts such calls
 * in a row and gives up after the third. Called takes each call's SendInstruResult, GaveUp reports
 * the decision, and LastFailure gives the HRESULT of the call that caused it.
 */
#include "driver/service_outage.h"

#include "wsclient/call_failure.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using instrumentation::CServiceOutage;
using instrumentation::GotNoHttpAnswer;
using registration::HresultFromWin32;

// Only the call time-out, the refused URL scheme and the listed WinINet codes wrapped by
// HresultFromWin32 count. Failures after an answer (HTTP 500, bad XML, a redirect, the size, depth
// and document type limits) do not count. Neither does a bare WinINet number, or that number in
// another facility. A refused scheme counts because nothing was sent.
TEST(ServiceOutage, OnlyWinInetFailuresBeforeAnyAnswerCountAsNoAnswer) {
    const struct {
        const char* description;
        HRESULT hr;
        bool noAnswer;
    } cases[] = {
        {"success", S_OK, false},
        {"HTTP 500 with or without a fault, or an answer that is no SOAP response", E_FAIL, false},
        {"XML reader: not well-formed", static_cast<HRESULT>(0xC00CE558), false},
        {"redirect refused (a 3xx came back)", registration::kHrRedirectRefused, false},
        {"answer beyond the size cap", registration::kHrAnswerTooLarge, false},
        {"answer nested too deeply", registration::kHrAnswerTooDeep, false},
        {"answer with a document type declaration", registration::kHrDocumentTypeRefused, false},
        {"out of memory", E_OUTOFMEMORY, false},
        {"another Win32 code", HresultFromWin32(ERROR_FILE_NOT_FOUND), false},
        {"a bare WinINet code is no HRESULT", static_cast<HRESULT>(ERROR_INTERNET_CANNOT_CONNECT), false},
        {"WinINet's number in another facility", static_cast<HRESULT>(0x80042EFD), false},
        {"time-out or deadline", registration::kHrCallTimedOut, true},
        {"connection refused", HresultFromWin32(ERROR_INTERNET_CANNOT_CONNECT), true},
        {"name not resolved", HresultFromWin32(ERROR_INTERNET_NAME_NOT_RESOLVED), true},
        {"connection reset", HresultFromWin32(ERROR_INTERNET_CONNECTION_RESET), true},
        {"connection aborted", HresultFromWin32(ERROR_INTERNET_CONNECTION_ABORTED), true},
        {"not an HTTP answer", HresultFromWin32(ERROR_HTTP_INVALID_SERVER_RESPONSE), true},
        {"certificate from an unknown CA", HresultFromWin32(ERROR_INTERNET_INVALID_CA), true},
        {"certificate for another host", HresultFromWin32(ERROR_INTERNET_SEC_CERT_CN_INVALID), true},
        {"TLS channel error", HresultFromWin32(ERROR_INTERNET_SECURITY_CHANNEL_ERROR), true},
        {"URL not https (nothing can be sent)", registration::kHrSchemeRefused, true},
    };
    for (const auto& c : cases) EXPECT_EQ(c.noAnswer, GotNoHttpAnswer(c.hr)) << c.description;
}

// Each sequence of call records, and after which call (1-based) the pass
// gives up; 0: it never does.
TEST(ServiceOutage, GivesUpAfterThreeCallsInARowWithoutAnAnswer) {
    // The cases show the rule: notCalled differs from success only in its second flag, and it
    // neither counts toward the run nor ends it.
    const SendInstruResult none{false, false, registration::kHrCallTimedOut};
    const SendInstruResult refused{false, false, HresultFromWin32(ERROR_INTERNET_CANNOT_CONNECT)};
    const SendInstruResult fault{false, false, E_FAIL};
    const SendInstruResult success{true, true, S_OK};
    const SendInstruResult notCalled{true, false, S_OK};
    const struct {
        const char* description;
        std::vector<SendInstruResult> calls;
        size_t gaveUpAfter;
    } cases[] = {
        {"three without an answer, mixed causes", {refused, none, refused, success}, 3},
        {"a fault starts the count again", {none, none, fault, none, none}, 0},
        {"a success starts the count again", {none, none, success, none, none, none}, 6},
        {"a call not made leaves the count", {none, none, notCalled, none}, 4},
        {"answers only", {fault, success, fault, fault}, 0},
        {"two are not enough", {none, none}, 0},
    };
    // A fault is an HTTP answer and ends the run, as a success does. In "a call not made" the run
    // goes none, none, skipped, none, so the pass gives up at the fourth record.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description);
        CServiceOutage outage;
        size_t gaveUpAfter = 0;
        // Stops at the first give-up, so gaveUpAfter is the call that reached three.
        for (size_t i = 0; i < c.calls.size() && gaveUpAfter == 0; ++i) {
            outage.Called(c.calls[i]);
            if (outage.GaveUp()) gaveUpAfter = i + 1;
        }
        EXPECT_EQ(c.gaveUpAfter, gaveUpAfter);
        if (gaveUpAfter != 0) {
            // LastFailure is the HRESULT of that third call. In the first case that is the
            // time-out, refused, refused sequence's final "refused" code.
            EXPECT_EQ(c.calls[gaveUpAfter - 1].hResult, outage.LastFailure());
        }
    }
}

}  // namespace
