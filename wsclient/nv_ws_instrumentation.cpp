#include "wsclient/nv_ws_instrumentation.h"

#include "logging/library_log.h"
#include "logging/log_level.h"
#include "logging/log_stream.h"
#include "platform/com_ptr.h"
#include "wsclient/call_failure.h"
#include "wsclient/registration_proxy.h"
#include "wsclient/service_endpoint.h"
#include "wsclient/soap_wininet_client.h"

namespace {

// Where support staff find these records: the source name, functions and
// line numbers are part of the log's contract, not this file's layout.
constexpr wchar_t kLogFile[] = L"NvWSInstrumentation";
constexpr wchar_t kSendInstruDataFunction[] = L"CNvWSInstrumentation::SendInstruData";
constexpr wchar_t kCallFunction[] = L"CNvWSInstrumentation::callWSIntruAPI";
constexpr int kStartLine = 24;
constexpr int kEndLine = 32;
constexpr int kArgumentsLine = 45;
constexpr int kInvokingLine = 56;
constexpr int kOutcomeLine = 60;
constexpr int kCauseLine = 61;

void LogNormal(const wchar_t* function, int line, const wchar_t* text) {
    if (CNvFileLog* log = NvInstruLog::GetProcessFileLog()) (void)log->LogNormal(kLogFile, function, line, L"%s", text);
}

// SysAllocString stops at the first NUL, as the request should.
Plinth::UniqueBstr MakeBstr(const std::wstring& text) {
    Plinth::UniqueBstr value(detail::WsBstrCalls().sysAllocString(text.c_str()));
    if (!value.Get()) throw std::bad_alloc();
    return value;
}

// Why a call failed, where the HRESULT alone would leave support staff
// guessing; at the Error level so the default threshold lets it through.
void LogCause(HRESULT hr, const registration::EndpointChoice& endpoint) {
    if (endpoint.source == registration::EndpointSource::Unusable) {
        ETWLogging::LogStreamRecord(ETWLogging::kLevelError, kLogFile, kCallFunction, kCauseLine)
            << L"callWSIntruAPI: the ServiceUrl value is not a readable REG_SZ; nothing was sent";
        return;
    }
    const wchar_t* cause = registration::DescribeCallFailure(hr);
    if (cause == nullptr) return;
    ETWLogging::LogStreamRecord record(ETWLogging::kLevelError, kLogFile, kCallFunction, kCauseLine);
    record << cause;
    if (hr == registration::kHrSchemeRefused) record << L" : " << endpoint.url.c_str();
}

}  // namespace

namespace detail {
BstrCalls& WsBstrCalls() noexcept {
    static BstrCalls calls{&::SysAllocString};
    return calls;
}
}  // namespace detail

SendInstruResult SendInstrumentDataNoThrow(const std::wstring& eventCode, const std::wstring& affid,
                                           const std::wstring& lcid, const std::wstring& queryParam) noexcept {
    try {
        CNvWSInstrumentation instrumentation(eventCode, affid, lcid, queryParam);
        return instrumentation.SendInstruData();
    } catch (const std::bad_alloc&) {
        return SendInstruResult{false, false, E_OUTOFMEMORY};
    } catch (...) {
        return SendInstruResult{false, false, E_UNEXPECTED};
    }
}

SendInstruResult CNvWSInstrumentation::SendInstruData() {
    LogNormal(kSendInstruDataFunction, kStartLine, L"Send Instrumentation data call - Start");
    const SendInstruResult result = callWSIntruAPI();
    if (!result.bSucceeded) return SendInstruResult{false, false, result.hResult};
    LogNormal(kSendInstruDataFunction, kEndLine, L"Send Instrumentation data call - End");
    return SendInstruResult{true, true, S_OK};
}

SendInstruResult CNvWSInstrumentation::callWSIntruAPI() {
    const Plinth::UniqueBstr eventCode = MakeBstr(eventCode_);
    const Plinth::UniqueBstr affid = MakeBstr(affid_);
    const Plinth::UniqueBstr lcid = MakeBstr(lcid_);
    const Plinth::UniqueBstr queryParam = MakeBstr(queryParam_);

    ETWLogging::LogStreamRecord(ETWLogging::kLevelNormal, kLogFile, kCallFunction, kArgumentsLine)
        // Each argument as it is sent (up to a NUL), so a NUL in one does not
        // cut the record short and hide the arguments after it.
        << L"Event code :" << eventCode_.c_str() << L" Affid:" << affid_.c_str() << L" LCID:" << lcid_.c_str()
        << L" QueryParam:" << queryParam_.c_str();

    // Read at every call, so a staging endpoint takes effect without a restart.
    // An unusable staging value gives no URL at all: the call then fails like
    // one whose URL does not split, and still leaves its outcome record.
    const registration::EndpointChoice endpoint = registration::ReadEndpoint();

    registration::CregistrationT<registration::CSoapWininetClient> proxy(endpoint.url.c_str());
    // An URL that does not split leaves the transport without an endpoint, so
    // the send below fails with E_FAIL instead of reaching another host.
    (void)proxy.SetUrl((endpoint.url + L"?WSDL").c_str());

    LogNormal(kCallFunction, kInvokingLine, L"Invoking secure method with CSoapWininet client");
    bool bResult = false;
    const HRESULT hr = proxy.RorurerurevorizOD(eventCode.Get(), affid.Get(), lcid.Get(), queryParam.Get(), &bResult);
    proxy.ReleaseParseState();
    if (const std::size_t replaced = proxy.ReplacedCharacters(); replaced != 0) {
        // The request carried U+FFFD in these places: support staff comparing
        // what the service received with the registry learn why they differ.
        ETWLogging::LogStreamRecord(ETWLogging::kLevelWarning, kLogFile, kCallFunction, __LINE__)
            << L"callWSIntruAPI: characters XML does not allow were sent as U+FFFD : Event code :" << eventCode_.c_str()
            << L" count :" << replaced;
    }

    ETWLogging::LogStreamRecord(ETWLogging::kLevelInformation, kLogFile, kCallFunction, kOutcomeLine)
        << L"callWSIntruAPI: hResult" << static_cast<long>(hr) << L" bResult :" << bResult;
    LogCause(hr, endpoint);
    if (hr != S_OK) return SendInstruResult{false, false, hr};
    return SendInstruResult{true, true, S_OK};
}
