/*
 * Runs the reporting pass over the GUID keys that were listed below the event-codes key at
 * construction. For each GUID key it lists the event keys and routes each one either to the web
 * service through CInstrumentHelper or to UI-container launches. It records the outcome in a
 * CGuidLedger, counts it in the run summary, and deletes reported event keys through the utility
 * library's delete entry. A GUID key is deleted only after a fresh listing shows every event key
 * handled and no skipped key newly filled. One outage tracker is shared by all GUID keys, so once
 * it gives up, every later web-service event is kept without a call.
 */
#include "driver/nv_lm_instrumentation.h"

#include "connectivity/internet_presence.h"
#include "driver/event_disposition.h"
#include "driver/guid_ledger.h"
#include "driver/instrument_helper.h"
#include "driver/low_byte_text.h"
#include "driver/qsr_util.h"
#include "driver/registry_enum.h"
#include "driver/started_launches.h"
#include "logging/log_level.h"
#include "logging/log_stream.h"
#include "platform/hresult_code.h"
#include "platform/rt_mui.h"
#include "platform/system_message.h"
#include "wsclient/service_endpoint.h"

using ETWLogging::kLevelError;
using ETWLogging::kLevelInformation;
using ETWLogging::kLevelNormal;
using ETWLogging::kLevelWarning;
using ETWLogging::LogStreamRecord;

namespace {

constexpr wchar_t kSourceFile[] = L"NvLMInstrumentation";
constexpr wchar_t kInitFunction[] = L"CNvLMInstrumentation::init";
constexpr wchar_t kSendFunction[] = L"CNvLMInstrumentation::SendInstruData";
constexpr wchar_t kResetFunction[] = L"CNvLMInstrumentation::resetRegCounter";
constexpr wchar_t kInternetFunction[] = L"CNvLMInstrumentation::IsInetPresent";

// Deletion paths handed to NvRegDeleteKeyW carry this root prefix, except the
// launch route's, which has always gone without it.
constexpr wchar_t kMachineRootPrefix[] = L"HKLM\\";

constexpr wchar_t kServiceRoute[] = L"web service";
constexpr wchar_t kLaunchRoute[] = L"launch";

}  // namespace

// Also loads the utility library whose delete entry resetRegCounter uses. A failed load is only
// logged, and each deletion then returns ERROR_CALL_NOT_IMPLEMENTED when the entry is null.
CNvLMInstrumentation::CNvLMInstrumentation() { init(); }

CNvLMInstrumentation::CNvLMInstrumentation(WithoutUtilityLibrary) { ReadRunValues(); }

CNvLMInstrumentation::~CNvLMInstrumentation() = default;

// An m_affIdBuildId that cannot be read is sent as empty text. The GUID list read here is the
// whole set the pass visits, so GUID keys added later wait for the next run.
void CNvLMInstrumentation::ReadRunValues() {
    if (!CQSRUtil::getAffIdBuildID(m_affIdBuildId)) m_affIdBuildId.clear();
    m_localeIdentifier = std::to_wstring(GetMappedLocale());
    m_eventGuids = CNvRegistryEnum::GetSubKeys(kEventCodesKey);
}

void CNvLMInstrumentation::init() {
    ReadRunValues();
    const DWORD loaded = m_nvUtil.Load();
    if (loaded != ERROR_SUCCESS)
        LogStreamRecord(kLevelNormal, kSourceFile, kInitFunction, __LINE__)
            << L"NvUtil Loading failed " << static_cast<int>(loaded);
}

// Always returns true; failures show only in the log and the summary. The helper is bound once
// before the first GUID key and freed after the last one, so the library is held only for the
// loop.
bool CNvLMInstrumentation::SendInstruData() {
    LogStreamRecord(kLevelNormal, kSourceFile, kSendFunction, __LINE__) << L"Calling Instrumentation WS API";
    // With no GUID keys the library is never bound and every summary count stays zero.
    if (m_eventGuids.empty()) {
        LogStreamRecord(kLevelNormal, kSourceFile, kSendFunction, __LINE__)
            << L"Calling Instrumentation WS API - No Instrumentation data to be sent. Exiting";
        return true;
    }
    instrumentation::CInstrumentHelper helper;
    // A failure here is logged by the helper; each send retries the binding.
    helper.BeginInstrument();
    for (const std::wstring& guid : m_eventGuids) ReportGuid(helper, guid);
    helper.EndInstrument();
    if (m_serviceOutage.GaveUp())
        LogStreamRecord(kLevelWarning, kSourceFile, kSendFunction, __LINE__)
            << L"Web service not answering, no more calls this run : "
            << instrumentation::CServiceOutage::kCallsWithoutAnswer
            << L" calls in a row without an HTTP answer, last hResult " << static_cast<long>(m_serviceOutage.LastFailure())
            << L" ; events kept for the next run : " << m_serviceOutage.EventsLeft();
    return true;
}

// Every kept event passes through here, so the summary's per-reason counts and last failure match
// the log records. S_OK means there is no failure text to add.
void CNvLMInstrumentation::KeepEvent(const wchar_t* route, const std::wstring& eventKey, KeptReason reason,
                                     HRESULT failure) {
    m_summary.Kept(reason, failure);
    LogStreamRecord record(kLevelError, kSourceFile, kSendFunction, __LINE__);
    record << L"Event kept for the next run : " << route << L" : " << eventKey << L" : " << KeptReasonText(reason);
    if (failure != S_OK) record << L" : " << DescribeFailure(failure, FailureText(failure));
}

// One text is cached: ten events kept for one code read the message once, but alternating between
// two codes reads it each time.
const std::wstring& CNvLMInstrumentation::FailureText(HRESULT failure) {
    // Events kept for one cause share its code: the message table (wininet.dll
    // for WinINet's codes) is read once for a run of them, not per event.
    if (failure != m_failureTextOf) {
        m_failureText = Plinth::SystemMessageText(failure);
        m_failureTextOf = failure;
    }
    return m_failureText;
}

// The service host comes from reading the endpoint now. The record is logged as an error whenever
// the counts are troubled.
LastRun CNvLMInstrumentation::LogSummary() {
    LastRun summary;
    summary.counts = m_summary.Counts();
    summary.serviceHost = UrlHost(registration::ReadEndpoint().url);
    if (summary.counts.lastFailure != S_OK) summary.lastFailureText = FailureText(summary.counts.lastFailure);
    LogStreamRecord(summary.counts.Troubled() ? kLevelError : kLevelInformation, kSourceFile, kSendFunction, __LINE__)
        << FormatRunSummary(summary.counts, summary.serviceHost, summary.lastFailureText);
    return summary;
}

void CNvLMInstrumentation::ReportGuid(instrumentation::CInstrumentHelper& helper, const std::wstring& guid) {
    const std::wstring guidKey = kEventCodesKey + guid;
    // Rendered once in low bytes for the per-event log records below.
    const std::string guidText = LowByteText(guidKey);
    CGuidLedger ledger;
    std::vector<std::wstring> events;
    const DWORD listed = CNvRegistryEnum::ReadSubKeys(guidKey, events);
    // Whatever names the listing did return are still reported; ListingIncomplete alone keeps the
    // GUID key.
    if (listed != ERROR_SUCCESS) {
        // The events that could not be listed are not handled by this run.
        LogStreamRecord(kLevelWarning, kSourceFile, kSendFunction, __LINE__)
            << L"Event keys could not all be listed, Guid kept : " << guidKey << L" Error code " << listed;
        ledger.ListingIncomplete();
    }
    for (const std::wstring& event : events) {
        LogStreamRecord(kLevelNormal, kSourceFile, kSendFunction, __LINE__)
            << L"sEventCodesUnderGuid-- " << guidText.c_str();
        const std::wstring eventKey = guidKey + L"\\" + event;
        if (ChooseRoute(event, [this] { return GetInstruVersion(); }) == EventRoute::kLaunch)
            ReportByLaunch(event, eventKey, ledger);
        else
            ReportByService(helper, event, eventKey, ledger);
    }
    // AllReported is tested first, so a GUID key with any kept event is never listed again. A
    // failed deletion of the GUID key counts it as kept, and resetRegCounter has already logged
    // the code.
    if (ledger.AllReported() && GuidKeyMayGo(guidKey, ledger)) {
        if (resetRegCounter(kMachineRootPrefix + guidKey) == ERROR_SUCCESS) {
            m_summary.GuidDeleted();
        } else {
            m_summary.GuidKept();
        }
        return;
    }
    LogStreamRecord(kLevelNormal, kSourceFile, kSendFunction, __LINE__) << L"Guid not deleted " << guidText.c_str();
    m_summary.GuidKept();
}

bool CNvLMInstrumentation::GuidKeyMayGo(const std::wstring& guidKey, const CGuidLedger& ledger) {
    // Another component may have added an event while this run was
    // sending; deleting the GUID key would take it along unreported.
    std::vector<std::wstring> present;
    const DWORD relisted = CNvRegistryEnum::ReadSubKeysQuietly(guidKey, present);
    if (relisted != ERROR_SUCCESS) {
        LogStreamRecord(kLevelWarning, kSourceFile, kSendFunction, __LINE__)
            << L"Event keys could not be listed again, Guid kept : " << guidKey << L" Error code " << relisted;
        return false;
    }
    // A name re-added after this run deleted it, or one added by another component, shows up here
    // and keeps the GUID key.
    const std::vector<std::wstring> unhandled = ledger.Unhandled(present);
    if (!unhandled.empty()) {
        LogStreamRecord record(kLevelWarning, kSourceFile, kSendFunction, __LINE__);
        record << L"Event keys not handled by this run, Guid kept : " << guidKey << L" :";
        for (const std::wstring& event : unhandled) record << L" " << event;
        return false;
    }
    // The suite creates an event key before it writes the values: one that
    // was skipped as empty may have been filled since.
    std::vector<std::wstring> filled;
    for (const std::wstring& event : ledger.SkippedAmong(present)) {
        bool hasNamed = false;
        const DWORD read = CNvRegistryEnum::ReadHasNamedValuesQuietly(guidKey + L"\\" + event, hasNamed);
        // One that cannot be read may hold values too; one gone holds none.
        if (hasNamed || (read != ERROR_SUCCESS && read != ERROR_FILE_NOT_FOUND)) filled.push_back(event);
    }
    if (filled.empty()) return true;
    LogStreamRecord record(kLevelWarning, kSourceFile, kSendFunction, __LINE__);
    record << L"Events skipped without values have values now, Guid kept : " << guidKey << L" :";
    for (const std::wstring& event : filled) record << L" " << event;
    return false;
}

// Values are read once and judged by DecideServiceEvent; only kSend goes on to the outage check
// and the call.
void CNvLMInstrumentation::ReportByService(instrumentation::CInstrumentHelper& helper, const std::wstring& event,
                                           const std::wstring& eventKey, CGuidLedger& ledger) {
    RegistryValueMap values;
    DWORD leftOut = 0;
    const DWORD read = CNvRegistryEnum::ReadRegistryEnum(eventKey, values, leftOut);
    switch (DecideServiceEvent(read, values, leftOut)) {
        case ServiceDecision::kSend: break;
        case ServiceDecision::kSkipNoValues:
            // Nothing to report: not deleted by itself, it goes with its GUID
            // key, which it keeps only if values arrive before that goes.
            ledger.Skipped(event);
            m_summary.Skipped();
            return;
        case ServiceDecision::kKeepUnreadable:
            LogStreamRecord(kLevelWarning, kSourceFile, kSendFunction, __LINE__)
                << L"Event values could not be read, event kept : " << eventKey << L" Error code " << read;
            ledger.Kept(event);
            KeepEvent(kServiceRoute, eventKey, KeptReason::kValuesUnreadable, Plinth::HresultFromWin32(read));
            return;
        case ServiceDecision::kKeepUnsendable:
            LogStreamRecord(kLevelWarning, kSourceFile, kSendFunction, __LINE__)
                << L"Event values are of types that cannot be sent, event kept : " << eventKey;
            ledger.Kept(event);
            KeepEvent(kServiceRoute, eventKey, KeptReason::kValuesNotSendable);
            return;
    }
    // Once the tracker has given up, the event is counted as left and kept under the tracker's
    // last failure, without a call.
    if (m_serviceOutage.GaveUp()) {
        m_serviceOutage.Left();
        ledger.Kept(event);
        KeepEvent(kServiceRoute, eventKey, KeptReason::kServiceNotAnswering, m_serviceOutage.LastFailure());
        return;
    }
    const SendInstruResult result =
        helper.Instrument(event, m_affIdBuildId, m_localeIdentifier, CNvRegistryEnum::FormatValueList(values));
    // Every result, success or not, is fed to the outage tracker before it is judged.
    m_serviceOutage.Called(result);
    // Both flags must be true. The preset {true, false, 0} of an unbound helper fails here and is
    // kept with hResult 0.
    if (result.bSucceeded && result.bCompleted) {
        LogStreamRecord(kLevelNormal, kSourceFile, kSendFunction, __LINE__)
            << L"Calling Instrumentation WS API - Success";
        // Counted as reported before the delete. A failed delete also counts as kept for
        // kDeleteFailed, and the ledger marks the key as left in place, which still counts as
        // handled.
        m_summary.Reported();
        const DWORD deleted = resetRegCounter(kMachineRootPrefix + eventKey);
        ledger.Reported(event, deleted == ERROR_SUCCESS);
        if (deleted != ERROR_SUCCESS)
            KeepEvent(kServiceRoute, eventKey, KeptReason::kDeleteFailed, Plinth::HresultFromWin32(deleted));
        return;
    }
    LogStreamRecord(kLevelNormal, kSourceFile, kSendFunction, __LINE__)
        << L"Calling Instrumentation WS API - failed. Error code" << (result.bCompleted ? L"1" : L"0");
    ledger.Kept(event);
    // A library that could not be bound leaves the result at its preset,
    // without an HRESULT; its own records say why.
    KeepEvent(kServiceRoute, eventKey, KeptReason::kSendFailed, result.hResult);
}

// The codes come from the counters. The Internet check runs only when there is at least one code,
// through the lambda given to DecideLaunchEvent.
void CNvLMInstrumentation::ReportByLaunch(const std::wstring& event, const std::wstring& eventKey,
                                          CGuidLedger& ledger) {
    std::vector<std::wstring> codes;
    ReadLaunchCodes(event, eventKey, codes);
    switch (DecideLaunchEvent(codes, [this] { return m_internetPresence.Ask(); })) {
        case LaunchDecision::kLaunch: break;
        case LaunchDecision::kKeepNoCode:
            ledger.Kept(event);
            KeepEvent(kLaunchRoute, eventKey, KeptReason::kNoLaunchCode);
            return;
        case LaunchDecision::kKeepOffline:
            LogStreamRecord(kLevelError, kSourceFile, kInternetFunction, __LINE__)
                << L"IsInetPresent: internet not available. Retry in the next attempt when run thru task scheduler.";
            ledger.Kept(event);
            KeepEvent(kLaunchRoute, eventKey, KeptReason::kInternetNotAvailable);
            return;
    }
    LogStreamRecord(kLevelNormal, kSourceFile, kSendFunction, __LINE__) << L"vecEulaEvents.size()" << codes.size();
    // Holds the first failing start's code. Later codes are still tried, so one failed start does
    // not hold back the others.
    DWORD notStarted = ERROR_SUCCESS;
    for (const PlannedLaunch& launch : PlanLaunches(eventKey, codes)) {
        // A code already started with the same query string is passed over without keeping the
        // event. If every code is passed over, the key is still counted as launched and deleted.
        if (!launch.due) {
            LogStreamRecord(kLevelWarning, kSourceFile, kSendFunction, __LINE__)
                << L"Launch started by an earlier run, not started again : " << eventKey << L" : " << launch.code;
            continue;
        }
        LogStreamRecord(kLevelNormal, kSourceFile, kSendFunction, __LINE__) << L"before InvokeNewInstruStartupDLL";
        const DWORD started = InvokeNewInstruStartupDLL(launch.queryString);
        if (started != ERROR_SUCCESS) {
            if (notStarted == ERROR_SUCCESS) notStarted = started;
            continue;
        }
        // Should a later code not start, the key stays: the next run must
        // not start this one again.
        const DWORD recorded = RecordStartedLaunch(eventKey, launch.code, launch.queryString);
        if (recorded != ERROR_SUCCESS)
            LogStreamRecord(kLevelWarning, kSourceFile, kSendFunction, __LINE__)
                << L"Launch not recorded as started, a later run may start it again : " << eventKey << L" : "
                << launch.code << L" Error code " << recorded;
    }
    if (notStarted != ERROR_SUCCESS) {
        // The container reports the event; one that did not start reported
        // nothing, so the event stays for the next run.
        LogStreamRecord(kLevelWarning, kSourceFile, kSendFunction, __LINE__)
            << L"Launch did not start, event kept : " << eventKey << L" Error code " << notStarted;
        ledger.Kept(event);
        KeepEvent(kLaunchRoute, eventKey, KeptReason::kLaunchNotStarted, Plinth::HresultFromWin32(notStarted));
        return;
    }
    m_summary.Launched();
    // Deleted by its path without the root prefix, as the suite always has.
    const DWORD deleted = resetRegCounter(eventKey);
    ledger.Reported(event, deleted == ERROR_SUCCESS);
    if (deleted != ERROR_SUCCESS)
        KeepEvent(kLaunchRoute, eventKey, KeptReason::kDeleteFailed, Plinth::HresultFromWin32(deleted));
}

// Only the licence-agreement name is read with GetLMEULAEvent, and the other launch-route names
// with GetV4DereVuvEvents. Their results are ignored, and codes left empty lead to kKeepNoCode.
void CNvLMInstrumentation::ReadLaunchCodes(const std::wstring& event, const std::wstring& eventKey,
                                           std::vector<std::wstring>& codes) {
    if (event == kLicenceAgreementEvent)
        static_cast<void>(GetLMEULAEvent(eventKey, codes));
    else
        static_cast<void>(GetV4DereVuvEvents(eventKey, codes));
}

// Earlier launches are read once per event key. FormQueryString's result is ignored, and whatever
// query string it leaves is both compared and launched.
std::vector<CNvLMInstrumentation::PlannedLaunch> CNvLMInstrumentation::PlanLaunches(
    const std::wstring& eventKey, const std::vector<std::wstring>& codes) {
    const StartedLaunches earlier = ReadStartedLaunches(eventKey);
    std::vector<PlannedLaunch> launches;
    launches.reserve(codes.size());
    for (const std::wstring& code : codes) {
        PlannedLaunch launch;
        launch.code = code;
        static_cast<void>(FormQueryString(code, launch.queryString));
        launch.due = LaunchDue(earlier, code, launch.queryString);
        launches.push_back(std::move(launch));
    }
    return launches;
}

// Returns the delete entry's code, or ERROR_CALL_NOT_IMPLEMENTED when there is no entry. Callers
// treat anything but ERROR_SUCCESS as a failed delete.
DWORD CNvLMInstrumentation::resetRegCounter(const std::wstring& keyPath) {
    LogStreamRecord(kLevelNormal, kSourceFile, kResetFunction, __LINE__)
        << L"Calling Registry reset after successful instrumentation";
    const auto deleteKey = m_nvUtil.RegDeleteKeyEntry();
    const DWORD code = deleteKey != nullptr ? deleteKey(keyPath.c_str()) : ERROR_CALL_NOT_IMPLEMENTED;
    if (code != ERROR_SUCCESS)
        LogStreamRecord(kLevelNormal, kSourceFile, kResetFunction, __LINE__)
            << L"Calling Registry delete failed. Error code " << static_cast<int>(code);
    return code;
}
