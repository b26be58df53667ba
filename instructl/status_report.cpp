/*
 * Renders a StatusReport in two forms: a labelled plain-text listing and one ASCII JSON object.
 * Both forms follow the same order: the last run's record, then the settings the next run will
 * use, the two checked modules, and each GUID key with its planned events. Small helpers turn
 * enums into readable phrases for the text form or camelCase names for the JSON form. JsonString
 * is the escaping used for JSON string values. Nothing is read or changed here, and each function
 * builds its result from the report alone.
 */
#include "instructl/status_report.h"

#include "instructl/trust_verdict_text.h"
#include "platform/system_message.h"

#include <algorithm>
#include <cwchar>

namespace instructl {

namespace {

constexpr wchar_t kHexDigits[] = L"0123456789abcdef";

// ERROR_SUCCESS means the trust check accepted the module; any other verdict is shown both as its
// number and as TrustVerdictText's phrase.
std::wstring VerdictText(const CheckedModule& module) {
    if (module.verdict == ERROR_SUCCESS) return L"trust check: accepted";
    return L"trust check: refused, error " + std::to_wstring(module.verdict) + L": " + TrustVerdictText(module.verdict);
}

// An empty path means no file was found, so the verdict then holds the lookup error
// (ERROR_MOD_NOT_FOUND by default) rather than a trust answer, and it is shown bare.
std::wstring ModuleText(const CheckedModule& module) {
    if (module.path.empty()) return L"not found (error " + std::to_wstring(module.verdict) + L")";
    return module.path + L", " + VerdictText(module);
}

// Text-form phrase for why an event is skipped or kept; kNone yields an empty string, and so does
// any value outside the listed enumerators once the switch falls through.
const wchar_t* ReasonText(PlanReason reason) {
    switch (reason) {
        case PlanReason::kNone: return L"";
        case PlanReason::kNoNamedValues: return L"no named values, not reported; goes with its GUID key";
        case PlanReason::kValuesUnreadable: return L"its values could not be read";
        case PlanReason::kValuesUnsendable: return L"its values are of types that cannot be sent";
        case PlanReason::kNoCode: return L"its counters yield no event code";
        case PlanReason::kOffline: return L"AssumeConnected says the Internet is unreachable";
    }
    return L"";
}

// JSON-form reason name; JsonEvent writes null instead of calling this for kNone.
const wchar_t* ReasonName(PlanReason reason) {
    switch (reason) {
        case PlanReason::kNone: return L"";
        case PlanReason::kNoNamedValues: return L"noNamedValues";
        case PlanReason::kValuesUnreadable: return L"valuesUnreadable";
        case PlanReason::kValuesUnsendable: return L"valuesUnsendable";
        case PlanReason::kNoCode: return L"noCode";
        case PlanReason::kOffline: return L"offline";
    }
    return L"";
}

const wchar_t* ActionName(PlannedAction action) {
    switch (action) {
        case PlannedAction::kSend: return L"send";
        case PlannedAction::kLaunch: return L"launch";
        case PlannedAction::kLaunchIfOnline: return L"launchIfOnline";
        case PlannedAction::kSkip: return L"skip";
        case PlannedAction::kKeep: return L"keep";
    }
    return L"";
}

// Linear search: true when an earlier run already started this code, which EventText then notes
// beside the matching query string.
bool StartedEarlier(const PlannedEvent& event, const std::wstring& code) {
    return std::find(event.startedEarlier.begin(), event.startedEarlier.end(), code) != event.startedEarlier.end();
}

// Each code gets a leading space, so {"A","B"} gives " A B" and callers can append it straight
// after a word such as "codes"; an empty list gives an empty string.
std::wstring CodesText(const std::vector<std::wstring>& codes) {
    std::wstring text;
    for (const std::wstring& code : codes) text += L" " + code;
    return text;
}

// Builds one indented line per event, or several for launches. kSend shows the parameters, and
// launch actions show the codes followed by one line per query string. kSkip shows its reason.
// kKeep leaves the switch to reach the common kept line.
std::wstring EventText(const PlannedEvent& event) {
    std::wstring line = L"    " + event.name + L": ";
    switch (event.action) {
        case PlannedAction::kSend: return line + L"web service: " + event.parameters + L"\n";
        case PlannedAction::kLaunch:
        case PlannedAction::kLaunchIfOnline: {
            line += L"launch, codes" + CodesText(event.codes);
            if (event.action == PlannedAction::kLaunchIfOnline)
                line += L" (when the run's Internet check finds the Internet; kept otherwise)";
            line += L"\n";
            // Query strings and codes are paired by index; the bound check on codes keeps a longer
            // queryStrings list from indexing past the end of codes.
            for (size_t i = 0; i < event.queryStrings.size(); ++i) {
                line += L"      " + event.queryStrings[i];
                if (i < event.codes.size() && StartedEarlier(event, event.codes[i]))
                    line += L" (started by an earlier run, not started again)";
                line += L"\n";
            }
            return line;
        }
        case PlannedAction::kSkip: return line + L"skipped: " + ReasonText(event.reason) + L"\n";
        // kKeep breaks instead of returning, so it gets the shared tail: route, reason, the error
        // for unreadable values, and any codes.
        case PlannedAction::kKeep: break;
    }
    line += std::wstring(event.route == EventRoute::kLaunch ? L"launch" : L"web service") + L", kept: " +
            ReasonText(event.reason);
    if (event.reason == PlanReason::kValuesUnreadable) line += L" (error " + std::to_wstring(event.code) + L")";
    if (!event.codes.empty()) line += L" (codes" + CodesText(event.codes) + L")";
    return line + L"\n";
}

// Comma-separated with no trailing comma, so {"a","b"} becomes ["a","b"]; empty input gives [].
std::wstring JsonStringList(const std::vector<std::wstring>& items) {
    std::wstring json = L"[";
    for (size_t i = 0; i < items.size(); ++i) json += (i == 0 ? L"" : L",") + JsonString(items[i]);
    return json + L"]";
}

// path is null when no file was found and trustText is null when the module was accepted; trust is
// always the raw verdict number.
std::wstring JsonModule(const CheckedModule& module) {
    return L"{\"path\":" + (module.path.empty() ? std::wstring(L"null") : JsonString(module.path)) + L",\"trust\":" +
           std::to_wstring(module.verdict) + L",\"trustText\":" +
           (module.verdict == ERROR_SUCCESS ? std::wstring(L"null") : JsonString(TrustVerdictText(module.verdict))) +
           L"}";
}

// The route decides which members follow: web-service events carry parameters, while launch events
// carry codes, queryStrings and startedEarlier. error appears only for kValuesUnreadable.
std::wstring JsonEvent(const PlannedEvent& event) {
    std::wstring json = L"{\"event\":" + JsonString(event.name) + L",\"route\":" +
                        JsonString(event.route == EventRoute::kLaunch ? L"launch" : L"webService") +
                        L",\"action\":" + JsonString(ActionName(event.action)) + L",\"reason\":" +
                        (event.reason == PlanReason::kNone ? std::wstring(L"null") : JsonString(ReasonName(event.reason)));
    if (event.reason == PlanReason::kValuesUnreadable) json += L",\"error\":" + std::to_wstring(event.code);
    if (event.route == EventRoute::kWebService) {
        json += L",\"parameters\":" + JsonString(event.parameters);
    } else {
        json += L",\"codes\":" + JsonStringList(event.codes) + L",\"queryStrings\":" +
                JsonStringList(event.queryStrings) + L",\"startedEarlier\":" + JsonStringList(event.startedEarlier);
    }
    return json + L"}";
}

// A missing file or folder reads as "none recorded", because no run has written it yet. Any other
// read failure is shown with its code. Only a successful read prints the recorded fields.
std::wstring LastRunText(const StatusReport& report) {
    std::wstring text = L"Last run";
    if (report.lastRunRead == ERROR_FILE_NOT_FOUND || report.lastRunRead == ERROR_PATH_NOT_FOUND)
        return text + L": none recorded (" + report.lastRunPath + L")\n";
    if (report.lastRunRead != ERROR_SUCCESS)
        return text + L": cannot be read (error " + std::to_wstring(report.lastRunRead) + L", " + report.lastRunPath +
               L")\n";
    const LastRun& run = report.lastRun;
    const RunCounts& c = run.counts;
    text += L" (" + report.lastRunPath + L"):\n";
    text += L"  started                  " + FormatRunTime(run.start) + L"\n";
    text += L"  ended                    " + FormatRunTime(run.end) + L", exit code " + std::to_wstring(run.exitCode) +
            L"\n";
    text += L"  events                   " + FormatEventCounts(c) + L"\n";
    text += L"  GUID keys                deleted " + std::to_wstring(c.guidsDeleted) + L", kept " +
            std::to_wstring(c.guidsKept) + L"\n";
    text += L"  service host             " + run.serviceHost + L"\n";
    text += L"  last failure             " + DescribeFailure(run.counts.lastFailure, run.lastFailureText) + L"\n";
    return text;
}

// On any read failure only path and read are written, so a consumer must check that read is 0
// before expecting the run's fields.
std::wstring JsonLastRun(const StatusReport& report) {
    std::wstring json =
        L"{\"path\":" + JsonString(report.lastRunPath) + L",\"read\":" + std::to_wstring(report.lastRunRead);
    if (report.lastRunRead != ERROR_SUCCESS) return json + L"}";
    const LastRun& run = report.lastRun;
    const RunCounts& c = run.counts;
    json += L",\"start\":" + JsonString(FormatRunTime(run.start)) + L",\"end\":" + JsonString(FormatRunTime(run.end)) +
            L",\"exitCode\":" + std::to_wstring(run.exitCode) + L",\"reported\":" + std::to_wstring(c.reported) +
            L",\"launched\":" + std::to_wstring(c.launched) + L",\"skipped\":" + std::to_wstring(c.skipped) +
            L",\"kept\":" + std::to_wstring(c.KeptTotal()) + L",\"keptByReason\":{";
    // keptByReason lists only reasons with a nonzero count, keyed by KeptReasonText of the array
    // index; for example, counts {0,2,0,1} give two members, for indices 1 and 3.
    bool first = true;
    for (size_t i = 0; i < c.kept.size(); ++i) {
        if (c.kept[i] == 0) continue;
        json += (first ? L"" : L",") + JsonString(KeptReasonText(static_cast<KeptReason>(i))) + L":" +
                std::to_wstring(c.kept[i]);
        first = false;
    }
    // lastFailure is null for S_OK; otherwise it is an object holding the HRESULT as hex text and
    // the recorded description.
    json += L"},\"guidKeysDeleted\":" + std::to_wstring(c.guidsDeleted) + L",\"guidKeysKept\":" +
            std::to_wstring(c.guidsKept) + L",\"serviceHost\":" + JsonString(run.serviceHost) + L",\"lastFailure\":" +
            (c.lastFailure == S_OK ? std::wstring(L"null")
                                   : L"{\"hresult\":" + JsonString(Plinth::HexHresult(c.lastFailure)) + L",\"text\":" +
                                         JsonString(run.lastFailureText) + L"}");
    return json + L"}";
}

}  // namespace

std::wstring JsonString(const std::wstring& text) {
    std::wstring json = L"\"";
    for (const wchar_t c : text) {
        if (c == L'"' || c == L'\\') {
            json += L'\\';
            json += c;
        } else if (c < 0x20 || c > 0x7E) {
            // Escaped as UTF-16 units, so that any text (a lone surrogate
            // too) comes out as valid ASCII JSON.
            json += L"\\u";
            for (int shift = 12; shift >= 0; shift -= 4) json += kHexDigits[(static_cast<unsigned>(c) >> shift) & 0xFu];
        } else {
            json += c;
        }
    }
    return json + L"\"";
}

// The text pairs the start command with a parenthetical note on elevation and the matching stop
// command, so it is meant for display rather than for passing to a shell.
std::wstring EtwCaptureCommand(const std::wstring& provider) {
    // Level 1: the provider takes a session's level as its threshold, and
    // every record's level passes 1 (0 would be refused).
    return L"logman start NvLMInstruTrace -p " + provider +
           L" 0 1 -o NvLMInstru.etl -ets (as an administrator; then: logman stop NvLMInstruTrace -ets)";
}

// Labels are padded to a common width so the values line up. The last-run block comes first, then
// the settings, the modules and the pending events.
std::wstring FormatStatusText(const StatusReport& report) {
    std::wstring text = LastRunText(report) + L"Next run of NvLMInstru.exe (read now; nothing was changed):\n";
    // Only an instruVersion equal to kLaunchRouteVersion is described as launching licence and
    // registration events; every other value is described as the web-service route.
    text += L"  instrumentation version  " + std::to_wstring(report.instruVersion) +
            (report.instruVersion == kLaunchRouteVersion ? L" (licence and registration events are launched)\n"
                                                         : L" (licence and registration events go to the web service)\n");
    text += L"  affiliate/build id       " +
            (report.affIdBuildId.empty() ? std::wstring(L"(affid cannot be read: sent empty)") : report.affIdBuildId) +
            L"\n";
    text += L"  locale identifier        " + report.localeIdentifier + L"\n";
    text += L"  logging                  " +
            (report.fileLog ? L"file log, " + report.logFile : std::wstring(L"ETW")) + L"\n";
    // Provider and capture lines appear only with ETW logging. An empty provider means nothing
    // would be logged, so no capture command is offered.
    if (!report.fileLog) {
        text += L"  ETW provider             " +
                (report.etwProvider.empty()
                     ? std::wstring(L"none: the ETW configuration is incomplete, nothing is logged")
                     : report.etwProvider + L"\n  capture a trace          " + EtwCaptureCommand(report.etwProvider)) +
                L"\n";
    }
    text += L"  service URL              " +
            (report.serviceUrl.empty() ? std::wstring(L"none: every send fails") : report.serviceUrl) + L" (" +
            report.serviceSource + L")\n";
    text += L"  AssumeConnected          ";
    // An absent AssumeConnected leaves the decision to the launch route's own check; any present
    // value other than kConnected is reported as unreachable.
    if (!report.assumeConnected) {
        text += L"not set: the launch route checks the Internet\n";
    } else {
        text += *report.assumeConnected == connectivity::kConnected ? L"1: the Internet counts as reachable\n"
                                                                    : L"0: the Internet counts as unreachable\n";
    }
    text += L"  NvUtil.dll               " + ModuleText(report.nvUtil) + L"\n";
    text += L"  NvInstru.dll             " + ModuleText(report.nvInstru) + L"\n";
    if (report.guids.empty()) return text + L"Pending events: none\n";
    text += L"Pending events:\n";
    for (const PlannedGuid& guid : report.guids) {
        text += L"  " + guid.name + L": ";
        // A listing failure is reported as keeping the GUID key, so the deleted flag is described
        // only when the listing succeeded.
        if (guid.listing != ERROR_SUCCESS) {
            text += L"kept, its event keys could not all be listed (error " + std::to_wstring(guid.listing) + L")\n";
        } else {
            text += guid.deleted ? L"deleted after its events when every report succeeds\n"
                                 : L"kept, an event below it stays\n";
        }
        for (const PlannedEvent& event : guid.events) text += EventText(event);
    }
    return text;
}

// Mirrors the text form as one JSON object ending in a line break. Absent strings become null
// rather than empty strings, and error codes stay numbers so scripts can compare them.
std::wstring FormatStatusJson(const StatusReport& report) {
    std::wstring json = L"{\"lastRun\":" + JsonLastRun(report) + L",\"instrumentationVersion\":" +
                        std::to_wstring(report.instruVersion);
    json += L",\"affIdBuildId\":" +
            (report.affIdBuildId.empty() ? std::wstring(L"null") : JsonString(report.affIdBuildId));
    json += L",\"localeIdentifier\":" + JsonString(report.localeIdentifier);
    json += L",\"logging\":{\"mechanism\":" + JsonString(report.fileLog ? L"file" : L"etw") + L",\"logFile\":" +
            (report.fileLog ? JsonString(report.logFile) : std::wstring(L"null"));
    // etwProvider and etwCapture are both null under file logging, and also when the ETW
    // configuration gave no provider.
    const bool provider = !report.fileLog && !report.etwProvider.empty();
    json += L",\"etwProvider\":" + (provider ? JsonString(report.etwProvider) : std::wstring(L"null")) +
            L",\"etwCapture\":" +
            (provider ? JsonString(EtwCaptureCommand(report.etwProvider)) : std::wstring(L"null")) + L"}";
    json += L",\"serviceUrl\":{\"url\":" +
            (report.serviceUrl.empty() ? std::wstring(L"null") : JsonString(report.serviceUrl)) + L",\"source\":" +
            JsonString(report.serviceSource) + L"}";
    // Written as the raw integer rather than a phrase, or null when the value is not set.
    json += L",\"assumeConnected\":" +
            (report.assumeConnected ? std::to_wstring(*report.assumeConnected) : std::wstring(L"null"));
    json += L",\"nvUtil\":" + JsonModule(report.nvUtil) + L",\"nvInstru\":" + JsonModule(report.nvInstru);
    json += L",\"guids\":[";
    for (size_t g = 0; g < report.guids.size(); ++g) {
        const PlannedGuid& guid = report.guids[g];
        // listing is the raw error, 0 when every event key was listed; deleted is written as
        // stored even when the listing failed, unlike the text form.
        json += (g == 0 ? L"" : L",") + std::wstring(L"{\"guid\":") + JsonString(guid.name) + L",\"listing\":" +
                std::to_wstring(guid.listing) + L",\"deleted\":" + (guid.deleted ? L"true" : L"false") +
                L",\"events\":[";
        for (size_t e = 0; e < guid.events.size(); ++e) json += (e == 0 ? L"" : L",") + JsonEvent(guid.events[e]);
        json += L"]}";
    }
    return json + L"]}\n";
}

}  // namespace instructl
