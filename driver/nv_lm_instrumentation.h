#pragma once
#include "connectivity/run_presence.h"
#include "driver/last_run.h"
#include "driver/run_summary.h"
#include "driver/service_outage.h"
#include "platform/nvutil_binding.h"
#include "platform/win32.h"

#include <string>
#include <vector>

class CGuidLedger;
namespace instrumentation {
class CInstrumentHelper;
}

// The console program's instrumentation run: one object per run gathers the
// values every report needs, walks the pending events, reports each by its
// route (the web service through NvInstru.dll, or a start of the suite's UI
// container with a query string) and deletes what was reported. Registry
// reads go to HKEY_LOCAL_MACHINE, native view.
class CNvLMInstrumentation {
public:
    // Runs init: affiliate/build identifier, locale identifier, the list of
    // GUID keys (read once), the utility library binding.
    CNvLMInstrumentation();
    // The values init reads, without binding the utility library: a view of
    // the next run that loads nothing (the support tool's status).
    struct WithoutUtilityLibrary {};
    explicit CNvLMInstrumentation(WithoutUtilityLibrary);
    ~CNvLMInstrumentation();
    CNvLMInstrumentation(const CNvLMInstrumentation&) = delete;
    CNvLMInstrumentation& operator=(const CNvLMInstrumentation&) = delete;

    void init();

    // The pass: reports every pending event below the GUID keys init listed
    // and deletes what was reported. A GUID key goes only when every event
    // key below it at that moment was handled by this run. True on every
    // path; what was not reported stays for the next run.
    [[nodiscard]] bool SendInstruData();

    // The run summary record: Information after a clean pass, Error when
    // anything failed or was kept; both pass the default threshold. Returns
    // what it said (counts, service host, the last failure's text) for the
    // last-run record; its times and exit code are the caller's.
    LastRun LogSummary();

    // Deletes the key `keyPath` ("HKLM\" + path, or the path alone) with its
    // subtree through NvRegDeleteKeyW: 0, the library's code (logged), or
    // ERROR_CALL_NOT_IMPLEMENTED (120) when the library is not bound.
    [[nodiscard]] DWORD resetRegCounter(const std::wstring& keyPath);

    // Affiliate id "-" build number, as sent with every report; empty when
    // "affid" could not be read.
    [[nodiscard]] const std::wstring& AffIdBuildId() const { return m_affIdBuildId; }
    // Names of the GUID keys, in enumeration order.
    [[nodiscard]] const std::vector<std::wstring>& EventGuids() const { return m_eventGuids; }

    // Parent of the GUID keys that hold the pending events. The doubled
    // backslash and the trailing one are how the suite has always written
    // it: the literal is used as it stands, and a GUID key is this text
    // followed directly by the GUID name.
    static constexpr const wchar_t* kEventCodesKey = L"SOFTWARE\\Norvane\\OemInfo\\Instru\\\\EventCodes\\";
    // Event key names that take the launch route (compared case-sensitively).
    static constexpr const wchar_t* kLicenceAgreementEvent = L"EVENT_V3_LUMOINSTRU";
    static constexpr const wchar_t* kRegistrationCallSentEvent = L"EVENT_V4_DEREVUV_CALL_SENT";
    static constexpr const wchar_t* kOobeTimeInvalidEvent = L"EVENT_V4_DEREVUV_OOBE_TIME_INVALID";

    // Holder of the suite's instrumentation version ("InstruVersion").
    static constexpr const wchar_t* kInstruVersionKey = L"SOFTWARE\\Norvane\\Allyworks\\AppInfo\\Substitute\\QueryParams";
    // Holder of the UI version ("wuiv").
    static constexpr const wchar_t* kWuiVersionKey = L"SOFTWARE\\Norvane\\QSR\\AppInfo\\Substitute\\QueryParams";

    // Instrumentation version: the REG_SZ "InstruVersion" read as a leading
    // signed decimal; 0 when missing, empty, of another type or too long.
    [[nodiscard]] int GetInstruVersion();

    // Appends "20" when the licence-agreement key's "LogAccept" text is a
    // non-zero number and "21" when its "LogDecline" counter is non-zero; the
    // latter also sets the decline count. Counters are REG_DWORD or REG_SZ
    // (leading decimal); any other type is a failed read. Always true.
    bool GetLMEULAEvent(std::wstring eventKeyPath, std::vector<std::wstring>& codes);

    // Appends "26" when "IsOOBETimeInvalid" and "27" when
    // "IsRegistrationCallSent" of the registration key is non-zero. Always true.
    static bool GetV4DereVuvEvents(std::wstring eventKeyPath, std::vector<std::wstring>& codes);

    // The launch-route event's codes, read by the reader its name calls for
    // (the licence agreement's or the registration's).
    void ReadLaunchCodes(const std::wstring& event, const std::wstring& eventKey, std::vector<std::wstring>& codes);

    // One code of a launch-route event: the container's query string for it,
    // and whether this run starts it (not when an earlier run started it with
    // the same query string).
    struct PlannedLaunch {
        std::wstring code;
        std::wstring queryString;
        bool due = true;
    };
    // The launches of the event below `eventKey` for `codes`, in their order.
    [[nodiscard]] std::vector<PlannedLaunch> PlanLaunches(const std::wstring& eventKey,
                                                          const std::vector<std::wstring>& codes);

    // Replaces result with the UI container's query string for eventCode.
    // Missing identity values become blanks; always true.
    bool FormQueryString(std::wstring eventCode, std::wstring& result);

    // The REG_SZ "wuiv". False, result untouched, when it cannot be read or
    // is of another type.
    bool GetWUIVersion(std::wstring& result);

    // Locale identifier in decimal, as sent in every report.
    [[nodiscard]] const std::wstring& LocaleIdentifier() const { return m_localeIdentifier; }
    // Licence-decline counter in signed decimal; empty until a non-zero one is read.
    [[nodiscard]] const std::wstring& DeclineCount() const { return m_declineCount; }

    // What the query string is made of, in switch order.
    struct QueryStringParts {
        std::wstring eventCode;
        std::wstring affiliate;
        std::wstring build;
        std::wstring localeIdentifier;
        std::wstring wuiVersion;
        std::wstring declineCount;  // sent only with the code "21"
    };
    [[nodiscard]] static std::wstring ComposeQueryString(const QueryStringParts& parts);

    // Starts the suite's UI container with the startup library and
    // `queryString` on its command line, without waiting for it. 0 when it
    // started; else the Win32 code of the failed start, or of the skip when
    // the Common Files folder is unknown or a path or the command line would
    // not fit (ERROR_FILENAME_EXCED_RANGE, 206).
    [[nodiscard]] DWORD InvokeNewInstruStartupDLL(std::wstring queryString);

protected:
    std::wstring m_affIdBuildId;
    std::wstring m_localeIdentifier;
    std::wstring m_declineCount;
    std::vector<std::wstring> m_eventGuids;
    CNvUtilBinding m_nvUtil;

private:
    // Affiliate/build identifier, locale identifier, the list of GUID keys.
    void ReadRunValues();
    // One GUID key: its event keys by their routes, then the GUID key itself.
    void ReportGuid(instrumentation::CInstrumentHelper& helper, const std::wstring& guid);
    // Whether the GUID key may be deleted after its events were all handled:
    // nothing below it is new or was filled since it was skipped (a Warning
    // record says why not).
    bool GuidKeyMayGo(const std::wstring& guidKey, const CGuidLedger& ledger);
    void ReportByService(instrumentation::CInstrumentHelper& helper, const std::wstring& event,
                         const std::wstring& eventKey, CGuidLedger& ledger);
    void ReportByLaunch(const std::wstring& event, const std::wstring& eventKey, CGuidLedger& ledger);
    // Counts the event kept and says why in a record that passes the default
    // threshold.
    void KeepEvent(const wchar_t* route, const std::wstring& eventKey, KeptReason reason, HRESULT failure = S_OK);

    // The system's text for `failure`, kept for the last code asked.
    const std::wstring& FailureText(HRESULT failure);

    instrumentation::CServiceOutage m_serviceOutage;
    CRunSummary m_summary;
    HRESULT m_failureTextOf = S_OK;
    std::wstring m_failureText;
    connectivity::RunInternetPresence m_internetPresence;
};
