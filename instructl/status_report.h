#pragma once
// What "status" shows: the next run of the program as its own code reads the
// machine now, and the text and JSON forms of it. The forms are pure; the
// reading is in next_run.h.
#include "driver/event_disposition.h"
#include "driver/last_run.h"
#include "platform/win32.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace instructl {

// A module the program would load, and the trust check's answer for it.
struct CheckedModule {
    std::wstring path;                    // empty when no file was found
    DWORD verdict = ERROR_MOD_NOT_FOUND;  // 0 accepted; the refusal otherwise
};

// What the run will do with one event key.
enum class PlannedAction {
    kSend,            // posted to the web service with `parameters`, deleted on success
    kLaunch,          // one start of the UI container per code, then deleted
    kLaunchIfOnline,  // as kLaunch when the run's Internet check answers "connected"; kept otherwise
    kSkip,            // not reported; goes with its GUID key, which it does not keep
    kKeep,            // not reported; stays, and keeps its GUID key
};

// Why an event is skipped or kept.
enum class PlanReason {
    kNone,
    kNoNamedValues,     // kSkip
    kValuesUnreadable,  // kKeep, with `code`
    kValuesUnsendable,  // kKeep: only values of types that cannot be sent
    kNoCode,            // kKeep: the counters yield no event code
    kOffline,           // kKeep: "AssumeConnected" says the Internet is unreachable
};

struct PlannedEvent {
    std::wstring name;
    EventRoute route = EventRoute::kWebService;
    PlannedAction action = PlannedAction::kKeep;
    PlanReason reason = PlanReason::kNone;
    DWORD code = ERROR_SUCCESS;              // kValuesUnreadable
    std::wstring parameters;                 // web-service route
    std::vector<std::wstring> codes;         // launch route
    std::vector<std::wstring> queryStrings;  // launch route, one per code
    // Launch route: the codes an earlier run started with the same query
    // string; they are not started again.
    std::vector<std::wstring> startedEarlier;
};

struct PlannedGuid {
    std::wstring name;
    DWORD listing = ERROR_SUCCESS;  // not 0: its event keys could not all be listed
    std::vector<PlannedEvent> events;
    // The GUID key is deleted after its events when every report succeeds.
    bool deleted = false;
};

struct StatusReport {
    // The last run's record: 0 and `lastRun`, ERROR_FILE_NOT_FOUND before any
    // run, or why it could not be read.
    DWORD lastRunRead = ERROR_FILE_NOT_FOUND;
    LastRun lastRun;
    std::wstring lastRunPath;
    int instruVersion = 0;
    std::wstring affIdBuildId;  // empty: "affid" cannot be read
    std::wstring localeIdentifier;
    bool fileLog = false;
    std::wstring logFile;        // the file log's current file (file log only)
    // ETW only: the provider the program registers, "{...}"; empty when the
    // ETW configuration is incomplete (the program then has no logger).
    std::wstring etwProvider;
    std::wstring serviceUrl;     // empty when the value is unusable
    std::wstring serviceSource;  // "built-in", "ServiceUrl" or "unusable ServiceUrl"
    std::optional<int32_t> assumeConnected;
    CheckedModule nvUtil;
    CheckedModule nvInstru;
    std::vector<PlannedGuid> guids;
};

[[nodiscard]] std::wstring FormatStatusText(const StatusReport& report);
// The commands that capture the provider's records into a trace file.
[[nodiscard]] std::wstring EtwCaptureCommand(const std::wstring& provider);
// One JSON object (ASCII: other characters as \u escapes), ending in a line break.
[[nodiscard]] std::wstring FormatStatusJson(const StatusReport& report);

// `text` as a JSON string, quotes included.
[[nodiscard]] std::wstring JsonString(const std::wstring& text);

}  // namespace instructl
