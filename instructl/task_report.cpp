/*
 * Formats a RegisteredTaskView as a text report or as a JSON object. Each view field is a
 * TaskProperty holding either a value or the HRESULT that prevented reading it. The text form
 * prints such a failure inline through Line. The JSON form writes null and collects the code under
 * an "unknown" member via JsonTaskObject. Both forms share the helpers that turn states, run
 * levels, logon types and instance policies into words, so they describe them identically.
 */
#include "instructl/task_report.h"

#include "platform/system_message.h"

#include "instructl/status_report.h"

#include <cwchar>

namespace instructl {

namespace {

// Calls describe only when the property holds a value; otherwise the line reads "unknown" with the
// stored failure written as hex by Plinth::HexHresult.
template <typename T, typename Describe>
std::wstring Line(const wchar_t* name, const TaskProperty<T>& property, Describe describe) {
    std::wstring value =
        property.value ? describe(*property.value) : L"unknown (error " + Plinth::HexHresult(property.failure) + L")";
    return std::wstring(name) + L": " + value + L"\n";
}

std::wstring AsIs(const std::wstring& text) { return text; }
std::wstring YesNo(bool value) { return value ? L"yes" : L"no"; }

// Any state not listed here, TASK_STATE_UNKNOWN included, maps to "unknown".
std::wstring StateName(TASK_STATE state) {
    switch (state) {
        case TASK_STATE_DISABLED: return L"disabled";
        case TASK_STATE_QUEUED: return L"queued";
        case TASK_STATE_READY: return L"ready";
        case TASK_STATE_RUNNING: return L"running";
        default: return L"unknown";
    }
}

// Any level other than TASK_RUNLEVEL_HIGHEST is shown as least privilege.
std::wstring RunLevelName(TASK_RUNLEVEL_TYPE level) {
    return level == TASK_RUNLEVEL_HIGHEST ? L"highest" : L"least privilege";
}

std::wstring LogonTypeName(TASK_LOGON_TYPE type) {
    switch (type) {
        case TASK_LOGON_NONE: return L"none";
        case TASK_LOGON_PASSWORD: return L"password";
        case TASK_LOGON_S4U: return L"without a password (S4U)";
        case TASK_LOGON_INTERACTIVE_TOKEN: return L"interactive";
        case TASK_LOGON_GROUP: return L"group";
        case TASK_LOGON_SERVICE_ACCOUNT: return L"service account";
        case TASK_LOGON_INTERACTIVE_TOKEN_OR_PASSWORD: return L"interactive or password";
        default: return L"logon type " + std::to_wstring(static_cast<int>(type));
    }
}

// A non-empty group id takes precedence over the user id; the logon type is appended only when it
// is known.
std::wstring DescribePrincipal(const TaskPrincipal& principal) {
    std::wstring text = principal.groupId.empty() ? L"user " + principal.userId : L"group " + principal.groupId;
    if (principal.logonType) text += L", logon type " + LogonTypeName(*principal.logonType);
    return text;
}

std::wstring InstancesName(TASK_INSTANCES_POLICY policy) {
    switch (policy) {
        case TASK_INSTANCES_PARALLEL: return L"run in parallel";
        case TASK_INSTANCES_QUEUE: return L"queued";
        case TASK_INSTANCES_IGNORE_NEW: return L"not started while one runs";
        case TASK_INSTANCES_STOP_EXISTING: return L"the running one is stopped";
        default: return L"policy " + std::to_wstring(static_cast<int>(policy));
    }
}

std::wstring JsonBool(bool value) { return value ? L"true" : L"false"; }
std::wstring JsonText(const std::wstring& text) { return JsonString(text); }

// Types outside these four become "other" in JSON, while the text member from DescribeTrigger
// still carries the number.
const wchar_t* TriggerTypeName(TASK_TRIGGER_TYPE2 type) {
    switch (type) {
        case TASK_TRIGGER_DAILY: return L"daily";
        case TASK_TRIGGER_LOGON: return L"logon";
        case TASK_TRIGGER_BOOT: return L"boot";
        case TASK_TRIGGER_TIME: return L"time";
        default: return L"other";
    }
}

std::wstring JsonTrigger(const TaskTrigger& trigger) {
    return L"{\"type\":" + JsonString(TriggerTypeName(trigger.type)) + L",\"enabled\":" + JsonBool(trigger.enabled) +
           L",\"text\":" + JsonString(DescribeTrigger(trigger)) + L"}";
}

std::wstring JsonTriggers(const std::vector<TaskTrigger>& triggers) {
    std::wstring json = L"[";
    for (size_t i = 0; i < triggers.size(); ++i) json += (i == 0 ? L"" : L",") + JsonTrigger(triggers[i]);
    return json + L"]";
}

// Empty ids become null, and the logon type is null when it is absent.
std::wstring JsonPrincipal(const TaskPrincipal& principal) {
    const auto textOrNull = [](const std::wstring& text) {
        return text.empty() ? std::wstring(L"null") : JsonString(text);
    };
    return L"{\"userId\":" + textOrNull(principal.userId) + L",\"groupId\":" + textOrNull(principal.groupId) +
           L",\"logonType\":" +
           (principal.logonType ? JsonString(LogonTypeName(*principal.logonType)) : std::wstring(L"null")) + L"}";
}

// One member of the task object; a property the service would not tell
// is null, and its code goes into `unknown`.
class JsonTaskObject {
public:
    // Every member is written with a leading comma, because the opening passed to Close already
    // holds the first member. A failed property adds ,"name":null here and "name":"<hex code>"
    // inside unknown.
    template <typename T, typename Describe>
    void Add(const wchar_t* name, const TaskProperty<T>& property, Describe describe) {
        json_ += L",\"" + std::wstring(name) + L"\":" + (property.value ? describe(*property.value) : L"null");
        if (!property.value) {
            unknown_ += (unknown_.empty() ? L"" : L",") + std::wstring(L"\"") + name + L"\":" +
                        JsonString(Plinth::HexHresult(property.failure));
        }
    }
    void AddRaw(const std::wstring& member) { json_ += member; }
    // opening must contain the brace and the first member; unknown is always written, possibly as
    // an empty object.
    std::wstring Close(const std::wstring& opening) const {
        return opening + json_ + L",\"unknown\":{" + unknown_ + L"}}\n";
    }

private:
    std::wstring json_;
    std::wstring unknown_;
};

}  // namespace

std::wstring FormatTaskJson(const RegisteredTaskView& view) {
    JsonTaskObject object;
    object.Add(L"state", view.state, [](TASK_STATE state) { return JsonString(StateName(state)); });
    object.Add(L"enabled", view.enabled, JsonBool);
    object.Add(L"program", view.program, JsonText);
    object.Add(L"arguments", view.arguments, JsonText);
    object.Add(L"principal", view.principal, JsonPrincipal);
    object.Add(L"runLevel", view.runLevel, [](TASK_RUNLEVEL_TYPE level) { return JsonString(RunLevelName(level)); });
    object.Add(L"triggers", view.triggers, JsonTriggers);
    object.Add(L"startWhenAvailable", view.startWhenAvailable, JsonBool);
    object.Add(L"instances", view.instances,
               [](TASK_INSTANCES_POLICY policy) { return JsonString(InstancesName(policy)); });
    object.Add(L"executionTimeLimit", view.executionTimeLimit, JsonText);
    // A zero DATE means the task has no such time and is written as null, not "never".
    object.Add(L"lastRunTime", view.lastRunTime,
               [](DATE time) { return time == 0 ? std::wstring(L"null") : JsonString(DescribeTaskTime(time)); });
    object.Add(L"lastResult", view.lastResult, [](LONG code) { return JsonString(Plinth::HexHresult(code)); });
    object.Add(L"nextRunTime", view.nextRunTime,
               [](DATE time) { return time == 0 ? std::wstring(L"null") : JsonString(DescribeTaskTime(time)); });
    return object.Close(L"{\"task\":" + JsonString(view.path));
}

// Zero prints "never". Otherwise the DATE is split into calendar fields and printed as YYYY-MM-DD
// HH:MM:SS, and a value that VariantTimeToSystemTime rejects prints "invalid time". The
// 32-character buffer fits the 19 characters plus the terminator.
std::wstring DescribeTaskTime(DATE time) {
    if (time == 0) return L"never";
    SYSTEMTIME parts{};
    if (!::VariantTimeToSystemTime(time, &parts)) return L"invalid time";
    wchar_t text[32];
    std::swprintf(text, sizeof(text) / sizeof(text[0]), L"%04u-%02u-%02u %02u:%02u:%02u", parts.wYear, parts.wMonth,
                  parts.wDay, parts.wHour, parts.wMinute, parts.wSecond);
    return text;
}

// A daily trigger treats a missing daysInterval as 0 and pluralises unless the interval is exactly
// 1: 1 gives "every 1 day" and 2 gives "every 2 days". A logon delay that is present but empty
// prints "no delay", while an absent delay prints nothing.
std::wstring DescribeTrigger(const TaskTrigger& trigger) {
    std::wstring text;
    switch (trigger.type) {
        case TASK_TRIGGER_DAILY:
            text = L"daily from " + trigger.startBoundary + L", every " +
                   std::to_wstring(trigger.daysInterval.value_or(0)) + L" day";
            if (trigger.daysInterval.value_or(0) != 1) text += L"s";
            if (!trigger.randomDelay.empty()) text += L", random delay " + trigger.randomDelay;
            break;
        case TASK_TRIGGER_LOGON:
            text = L"at logon";
            if (trigger.delay) text += trigger.delay->empty() ? L", no delay" : L", delay " + *trigger.delay;
            break;
        case TASK_TRIGGER_BOOT: text = L"at boot"; break;
        case TASK_TRIGGER_TIME: text = L"once at " + trigger.startBoundary; break;
        default: text = L"trigger type " + std::to_wstring(static_cast<int>(trigger.type));
    }
    if (!trigger.enabled) text += L" (disabled)";
    return text;
}

std::wstring FormatTaskReport(const RegisteredTaskView& view) {
    std::wstring report = L"task: " + view.path + L"\n";
    report += Line(L"state", view.state, StateName);
    report += Line(L"enabled", view.enabled, YesNo);
    report += Line(L"program", view.program, AsIs);
    // Arguments are left out when read and empty, but a failed read still prints an unknown line.
    if (view.arguments.value && !view.arguments.value->empty()) report += Line(L"arguments", view.arguments, AsIs);
    report += Line(L"principal", view.principal, DescribePrincipal);
    report += Line(L"run level", view.runLevel, RunLevelName);
    // A readable list prints one line per trigger, or "none". An unreadable list goes through Line
    // with a describe that is never called, only so the failure is printed.
    if (view.triggers.value) {
        if (view.triggers.value->empty()) report += L"trigger: none\n";
        for (const TaskTrigger& trigger : *view.triggers.value) report += L"trigger: " + DescribeTrigger(trigger) + L"\n";
    } else {
        report += Line(L"trigger", view.triggers, [](const std::vector<TaskTrigger>&) { return std::wstring(); });
    }
    report += Line(L"missed runs made up", view.startWhenAvailable, YesNo);
    report += Line(L"second copy", view.instances, InstancesName);
    report += Line(L"time limit", view.executionTimeLimit, AsIs);
    report += Line(L"last run", view.lastRunTime, DescribeTaskTime);
    report += Line(L"last result", view.lastResult, Plinth::HexHresult);
    report += Line(L"next run", view.nextRunTime, DescribeTaskTime);
    return report;
}

}  // namespace instructl
