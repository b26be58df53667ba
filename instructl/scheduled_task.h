#pragma once
// The instrumentation task in the local Task Scheduler, through its COM
// interface (ITaskService). Every operation answers S_OK or the HRESULT of
// the call that failed, unchanged; a machine without the Task Scheduler
// answers the failure of creating its COM object (REGDB_E_CLASSNOTREG, or
// the service's own code when it cannot be reached). The caller initialises
// COM on its thread.
#include "platform/com_ptr.h"
#include "platform/swappable_calls.h"

#include <taskschd.h>

#include <optional>
#include <string>
#include <vector>

namespace instructl {

struct TaskTrigger {
    TASK_TRIGGER_TYPE2 type = TASK_TRIGGER_EVENT;
    bool enabled = false;
    std::wstring startBoundary;
    std::optional<short> daysInterval;  // daily triggers
    std::wstring randomDelay;           // daily triggers
    std::optional<std::wstring> delay;  // logon triggers, where the service tells it
};

// Whom the task runs as: a user or a group, and how it logs on.
struct TaskPrincipal {
    std::wstring userId;
    std::wstring groupId;
    std::optional<TASK_LOGON_TYPE> logonType;  // where the service tells it
};

// One property of a registered task as the service answered it: a value, or
// the HRESULT with which it refused to tell.
template <typename T>
struct TaskProperty {
    std::optional<T> value;
    HRESULT failure = S_OK;
};

// What the service holds for the task. The definition's parts are read one
// by one, so that a service which cannot answer one of them (Wine's) still
// shows the others.
struct RegisteredTaskView {
    std::wstring path;
    TaskProperty<TASK_STATE> state;
    TaskProperty<bool> enabled;
    TaskProperty<DATE> lastRunTime;
    TaskProperty<LONG> lastResult;
    TaskProperty<DATE> nextRunTime;
    TaskProperty<std::wstring> program;  // the first action's program, when it starts one
    TaskProperty<std::wstring> arguments;
    TaskProperty<TaskPrincipal> principal;
    TaskProperty<TASK_RUNLEVEL_TYPE> runLevel;
    TaskProperty<std::vector<TaskTrigger>> triggers;
    TaskProperty<bool> startWhenAvailable;
    TaskProperty<TASK_INSTANCES_POLICY> instances;
    TaskProperty<std::wstring> executionTimeLimit;
    TaskProperty<std::wstring> xml;  // the definition as the service stores it
};

namespace detail {
[[nodiscard]] HRESULT RegisterWithoutCredentials(ITaskFolder* folder, BSTR name, BSTR xml, TASK_LOGON_TYPE logonType,
                                                 IRegisteredTask** task);

// The one call that finds out whether a Task Scheduler is there at all.
// Tests replace it to stand for a system without one.
struct TaskSchedulerCalls {
    decltype(&::CoCreateInstance) createInstance = &::CoCreateInstance;
    // Registration of a definition with no credentials of its own, so that
    // tests see the logon type where the service (Wine's) keeps none.
    HRESULT (*registerTask)(ITaskFolder* folder, BSTR name, BSTR xml, TASK_LOGON_TYPE logonType,
                            IRegisteredTask** task) = &RegisterWithoutCredentials;
};
// The table in force (Active()): the system's, unless a test replaced it.
[[nodiscard]] Plinth::SwappableCalls<TaskSchedulerCalls>& SwappableTaskSchedulerCalls() noexcept;
}  // namespace detail

// Lets the Task Scheduler act on the caller's behalf, which COM's default
// identify-only level does not allow. Process-wide and set once, after COM
// is initialised: the tool runs one command a process.
void AllowTaskSchedulerImpersonation() noexcept;

class TaskScheduler {
public:
    // Creates the service object and connects it to the local machine as
    // the calling user.
    [[nodiscard]] HRESULT Connect();

    // Registers (or replaces) the task `folder`\`name` from its XML text,
    // for the group its principal names (group logon: it runs in the session
    // of whichever member is signed in), creating the folder when it is
    // missing.
    [[nodiscard]] HRESULT Register(const std::wstring& folder, const std::wstring& name, const std::wstring& xml);

    // Deletes the task; `existed` tells whether there was one. The folder
    // goes too when nothing else is left in it.
    [[nodiscard]] HRESULT Remove(const std::wstring& folder, const std::wstring& name, bool& existed);

    // The task at `path`; `view` stays empty when there is none.
    [[nodiscard]] HRESULT Read(const std::wstring& path, std::optional<RegisteredTaskView>& view);

    // Starts the task at `path` now and waits, at most `timeoutMs`, until
    // the instance it started has ended; `result` is then the task's last
    // result (the program's exit code). `found` is false, and nothing is
    // started, when there is no such task. HRESULT_FROM_WIN32(ERROR_TIMEOUT)
    // when the instance still runs after the wait.
    [[nodiscard]] HRESULT RunAndWait(const std::wstring& path, DWORD timeoutMs, bool& found, LONG& result);

private:
    [[nodiscard]] HRESULT Folder(const std::wstring& path, Plinth::ComPtr<ITaskFolder>& folder);
    // The registered task at `path` (a not-found HRESULT when there is none).
    [[nodiscard]] HRESULT Task(const std::wstring& path, Plinth::ComPtr<IRegisteredTask>& task);

    Plinth::ComPtr<ITaskService> service_;
};

// Whether `hr` says that a task or folder is not there.
[[nodiscard]] bool IsNotFound(HRESULT hr) noexcept;

}  // namespace instructl
