#include "instructl/task_report.h"

#include <cwchar>

namespace instructl {

namespace {

template <typename T, typename Describe>
std::wstring Line(const wchar_t* name, const TaskProperty<T>& property, Describe describe) {
    std::wstring value =
        property.value ? describe(*property.value) : L"unknown (error " + HexCode(property.failure) + L")";
    return std::wstring(name) + L": " + value + L"\n";
}

std::wstring AsIs(const std::wstring& text) { return text; }
std::wstring YesNo(bool value) { return value ? L"yes" : L"no"; }

std::wstring StateName(TASK_STATE state) {
    switch (state) {
        case TASK_STATE_DISABLED: return L"disabled";
        case TASK_STATE_QUEUED: return L"queued";
        case TASK_STATE_READY: return L"ready";
        case TASK_STATE_RUNNING: return L"running";
        default: return L"unknown";
    }
}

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

}  // namespace

std::wstring HexCode(LONG code) {
    wchar_t text[16];
    std::swprintf(text, sizeof(text) / sizeof(text[0]), L"0x%08lX", static_cast<unsigned long>(static_cast<ULONG>(code)));
    return text;
}

std::wstring DescribeTaskTime(DATE time) {
    if (time == 0) return L"never";
    SYSTEMTIME parts{};
    if (!::VariantTimeToSystemTime(time, &parts)) return L"invalid time";
    wchar_t text[32];
    std::swprintf(text, sizeof(text) / sizeof(text[0]), L"%04u-%02u-%02u %02u:%02u:%02u", parts.wYear, parts.wMonth,
                  parts.wDay, parts.wHour, parts.wMinute, parts.wSecond);
    return text;
}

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
    if (view.arguments.value && !view.arguments.value->empty()) report += Line(L"arguments", view.arguments, AsIs);
    report += Line(L"principal", view.principal, DescribePrincipal);
    report += Line(L"run level", view.runLevel, RunLevelName);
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
    report += Line(L"last result", view.lastResult, HexCode);
    report += Line(L"next run", view.nextRunTime, DescribeTaskTime);
    return report;
}

}  // namespace instructl
