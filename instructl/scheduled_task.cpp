/*
 * Drives the local Task Scheduler through its COM service object. TaskScheduler::Connect creates
 * and connects service_, and every other member reaches folders and tasks through it, so Connect
 * must succeed first. Register and Remove create or delete the task and its folder. Read copies a
 * registered task into a RegisteredTaskView one property at a time, and RunAndWait starts the task
 * and polls until that instance ends. The helpers in the anonymous namespace turn BSTR and
 * VARIANT_BOOL getters into TaskProperty values, each holding either a value or the failing
 * HRESULT, and object creation and registration go through a swappable call table that tests can
 * replace.
 */
#include "instructl/scheduled_task.h"

#include <type_traits>

namespace instructl {

namespace {

using Plinth::ComPtr;
using Plinth::UniqueBstr;

// mingw-w64's taskschd.h declares no ILogonTrigger; its slots follow
// ITrigger's, and only the first is read here.
struct LogonTriggerSlots : ITrigger {
    // Must stay the first and only slot after ITrigger's, because a call through it lands on
    // whatever method sits at that position; declaring another method before it would shift the
    // call.
    virtual HRESULT STDMETHODCALLTYPE get_Delay(BSTR* delay) = 0;
};
// The interface id ReadTrigger asks a logon trigger for before calling it through
// LogonTriggerSlots.
constexpr IID kIidLogonTrigger = {0x72dade38, 0xfae4, 0x4b3e, {0xba, 0xf4, 0x5d, 0x00, 0x9a, 0xf0, 0x2b, 0x1c}};

// The length is passed explicitly, so embedded nulls are copied too. A null allocation is the only
// failure reported, as E_OUTOFMEMORY, and callers check that before using bstr.
[[nodiscard]] HRESULT MakeBstr(const std::wstring& text, UniqueBstr& bstr) {
    bstr = UniqueBstr(::SysAllocStringLen(text.data(), static_cast<UINT>(text.size())));
    return bstr.Get() ? S_OK : E_OUTOFMEMORY;
}

// Built from the BSTR's recorded length instead of scanning for a terminator.
std::wstring Text(const UniqueBstr& bstr) { return std::wstring(bstr.Get(), bstr.Length()); }

// VariantInit leaves the variant VT_EMPTY, which is how the optional COM arguments (server, user,
// password, folder security, run parameters) are left unset below.
VARIANT EmptyVariant() {
    VARIANT empty;
    ::VariantInit(&empty);
    return empty;
}

// Reads one BSTR property into `property`.
template <typename Interface>
void ReadText(Interface* object, HRESULT (STDMETHODCALLTYPE Interface::*getter)(BSTR*),
              TaskProperty<std::wstring>& property) {
    UniqueBstr text;
    // failure keeps the getter's code even on success, so it may be S_FALSE rather than S_OK. On
    // failure value is left untouched, which is empty for a freshly made property.
    property.failure = (object->*getter)(text.Receive());
    if (SUCCEEDED(property.failure)) property.value = Text(text);
}

template <typename Interface, typename Raw, typename T>
void ReadValue(Interface* object, HRESULT (STDMETHODCALLTYPE Interface::*getter)(Raw*), TaskProperty<T>& property) {
    // Zero-initialised, so a getter that succeeds without writing yields zero, not garbage.
    Raw raw{};
    property.failure = (object->*getter)(&raw);
    if (SUCCEEDED(property.failure)) {
        if constexpr (std::is_same_v<Raw, VARIANT_BOOL>) {
            // Any non-zero VARIANT_BOOL counts as true, so the result does not depend on true
            // being exactly VARIANT_TRUE.
            property.value = raw != VARIANT_FALSE;
        } else {
            // Other raw types are cast to the property's type, for example the getter's raw enum
            // or LONG into TASK_STATE or TASK_INSTANCES_POLICY.
            property.value = static_cast<T>(raw);
        }
    }
}

// Only the first action is read, since COM collections index from 1. If it is not an exec action,
// QueryInterface fails and program and arguments both carry that HRESULT.
void ReadActions(ITaskDefinition* definition, RegisteredTaskView& view) {
    ComPtr<IActionCollection> actions;
    ComPtr<IAction> action;
    ComPtr<IExecAction> exec;
    HRESULT hr = definition->get_Actions(actions.Receive());
    if (SUCCEEDED(hr)) hr = actions->get_Item(1, action.Receive());
    if (SUCCEEDED(hr)) hr = action->QueryInterface(IID_IExecAction, exec.ReceiveVoid());
    if (FAILED(hr)) {
        view.program.failure = view.arguments.failure = hr;
        return;
    }
    ReadText(exec.Get(), &IExecAction::get_Path, view.program);
    ReadText(exec.Get(), &IExecAction::get_Arguments, view.arguments);
}

void ReadPrincipal(ITaskDefinition* definition, RegisteredTaskView& view) {
    ComPtr<IPrincipal> principal;
    const HRESULT hr = definition->get_Principal(principal.Receive());
    if (FAILED(hr)) {
        view.principal.failure = view.runLevel.failure = hr;
        return;
    }
    TaskProperty<std::wstring> user, group;
    TaskProperty<TASK_LOGON_TYPE> logonType;
    ReadText(principal.Get(), &IPrincipal::get_UserId, user);
    ReadText(principal.Get(), &IPrincipal::get_GroupId, group);
    ReadValue(principal.Get(), &IPrincipal::get_LogonType, logonType);
    ReadValue(principal.Get(), &IPrincipal::get_RunLevel, view.runLevel);
    // The principal counts as read when either id came back. Only when both fail is a failure
    // reported: the user's if it failed, otherwise the group's.
    if (!user.value && !group.value) {
        view.principal.failure = FAILED(user.failure) ? user.failure : group.failure;
        return;
    }
    // A missing id becomes an empty string, and logonType stays empty when its getter failed. For
    // example, a group-only principal gives userId L"" and groupId set.
    view.principal.value = TaskPrincipal{user.value.value_or(std::wstring()), group.value.value_or(std::wstring()),
                                         logonType.value};
}

// The fields common to every trigger must all succeed. A daily trigger must also answer its
// interval and random delay, or the whole trigger fails. A logon trigger's delay is optional.
[[nodiscard]] HRESULT ReadTrigger(ITrigger* trigger, TaskTrigger& read) {
    HRESULT hr = trigger->get_Type(&read.type);
    if (FAILED(hr)) return hr;
    VARIANT_BOOL enabled = VARIANT_FALSE;
    hr = trigger->get_Enabled(&enabled);
    if (FAILED(hr)) return hr;
    read.enabled = enabled != VARIANT_FALSE;
    UniqueBstr text;
    hr = trigger->get_StartBoundary(text.Receive());
    if (FAILED(hr)) return hr;
    read.startBoundary = Text(text);
    if (read.type == TASK_TRIGGER_DAILY) {
        ComPtr<IDailyTrigger> daily;
        hr = trigger->QueryInterface(IID_IDailyTrigger, daily.ReceiveVoid());
        short days = 0;
        if (SUCCEEDED(hr)) hr = daily->get_DaysInterval(&days);
        if (SUCCEEDED(hr)) hr = daily->get_RandomDelay(text.Receive());
        if (FAILED(hr)) return hr;
        read.daysInterval = days;
        read.randomDelay = Text(text);
    } else if (read.type == TASK_TRIGGER_LOGON) {
        ComPtr<LogonTriggerSlots> logon;
        // Failures here are swallowed: delay stays unset and the trigger still reads as S_OK.
        if (SUCCEEDED(trigger->QueryInterface(kIidLogonTrigger, logon.ReceiveVoid())) &&
            SUCCEEDED(logon->get_Delay(text.Receive()))) {
            read.delay = Text(text);
        }
    }
    return S_OK;
}

// The loop stops at the first failing trigger, and the partly filled vector is then dropped, so
// triggers holds either every trigger or none. A count of zero gives an empty, successful list.
void ReadTriggers(ITaskDefinition* definition, RegisteredTaskView& view) {
    ComPtr<ITriggerCollection> triggers;
    LONG count = 0;
    HRESULT hr = definition->get_Triggers(triggers.Receive());
    if (SUCCEEDED(hr)) hr = triggers->get_Count(&count);
    std::vector<TaskTrigger> read;
    for (LONG i = 1; SUCCEEDED(hr) && i <= count; ++i) {
        ComPtr<ITrigger> trigger;
        hr = triggers->get_Item(i, trigger.Receive());
        // The element is appended before it is read, so ReadTrigger fills it in place.
        if (SUCCEEDED(hr)) hr = ReadTrigger(trigger.Get(), read.emplace_back());
    }
    view.triggers.failure = hr;
    if (SUCCEEDED(hr)) view.triggers.value = std::move(read);
}

void ReadSettings(ITaskDefinition* definition, RegisteredTaskView& view) {
    ComPtr<ITaskSettings> settings;
    const HRESULT hr = definition->get_Settings(settings.Receive());
    if (FAILED(hr)) {
        // One failure to get the settings object is copied into all three settings properties.
        view.startWhenAvailable.failure = view.instances.failure = view.executionTimeLimit.failure = hr;
        return;
    }
    ReadValue(settings.Get(), &ITaskSettings::get_StartWhenAvailable, view.startWhenAvailable);
    ReadValue(settings.Get(), &ITaskSettings::get_MultipleInstances, view.instances);
    ReadText(settings.Get(), &ITaskSettings::get_ExecutionTimeLimit, view.executionTimeLimit);
}

// Whether the instance `guid` of `task` is still running. A failure to
// list the instances counts as ended, so that the wait cannot hang on it.
bool InstanceRunning(IRegisteredTask* task, const std::wstring& guid) {
    ComPtr<IRunningTaskCollection> instances;
    LONG count = 0;
    if (FAILED(task->GetInstances(0, instances.Receive())) || FAILED(instances->get_Count(&count))) return false;
    for (LONG i = 1; i <= count; ++i) {
        // get_Item takes its index as a VARIANT, here a 1-based VT_I4.
        VARIANT index;
        ::VariantInit(&index);
        index.vt = VT_I4;
        index.lVal = i;
        ComPtr<IRunningTask> instance;
        UniqueBstr id;
        // An item whose GUID cannot be read is skipped rather than taken as this instance.
        if (SUCCEEDED(instances->get_Item(index, instance.Receive())) &&
            SUCCEEDED(instance->get_InstanceGuid(id.Receive())) && Text(id) == guid) {
            return true;
        }
    }
    return false;
}

}  // namespace

namespace detail {
// TASK_CREATE_OR_UPDATE makes a repeated registration replace the task of the same name instead of
// failing.
HRESULT RegisterWithoutCredentials(ITaskFolder* folder, BSTR name, BSTR xml, TASK_LOGON_TYPE logonType,
                                   IRegisteredTask** task) {
    // No user and no password: the group comes from the definition's
    // principal, and a group has no password to give.
    return folder->RegisterTask(name, xml, TASK_CREATE_OR_UPDATE, EmptyVariant(), EmptyVariant(), logonType,
                                EmptyVariant(), task);
}

// Both statics are built on the first call and live for the process. calls is constructed from the
// system table, whose entries are CoCreateInstance and RegisterWithoutCredentials.
Plinth::SwappableCalls<TaskSchedulerCalls>& SwappableTaskSchedulerCalls() noexcept {
    static const TaskSchedulerCalls system;
    static Plinth::SwappableCalls<TaskSchedulerCalls> calls{system};
    return calls;
}
}  // namespace detail

// Register, Remove, Read and RunAndWait turn these two codes into creating a folder or into an
// empty answer, not an error.
bool IsNotFound(HRESULT hr) noexcept {
    return hr == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) || hr == HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
}

// -1 lets COM pick the authentication services. Packet privacy and impersonation are requested for
// every later call in the process.
void AllowTaskSchedulerImpersonation() noexcept {
    // Fails harmlessly when the process set it already.
    (void)::CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_PKT_PRIVACY,
                                 RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE, nullptr);
}

HRESULT TaskScheduler::Connect() {
    // Creation goes through the swappable table, so a test can fail it as a machine without a Task
    // Scheduler would.
    HRESULT hr = detail::SwappableTaskSchedulerCalls().Active().createInstance(
        CLSID_TaskScheduler, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskService, service_.ReceiveVoid());
    if (FAILED(hr)) return hr;
    // Empty server, user, domain and password: this machine, as the caller.
    return service_->Connect(EmptyVariant(), EmptyVariant(), EmptyVariant(), EmptyVariant());
}

HRESULT TaskScheduler::Folder(const std::wstring& path, ComPtr<ITaskFolder>& folder) {
    UniqueBstr name;
    HRESULT hr = MakeBstr(path, name);
    return SUCCEEDED(hr) ? service_->GetFolder(name.Get(), folder.Receive()) : hr;
}

// Paths are looked up from the root folder, so a full path with its folder, such as \Folder\Name,
// resolves here.
HRESULT TaskScheduler::Task(const std::wstring& path, ComPtr<IRegisteredTask>& task) {
    ComPtr<ITaskFolder> root;
    UniqueBstr taskPath;
    HRESULT hr = Folder(L"\\", root);
    if (SUCCEEDED(hr)) hr = MakeBstr(path, taskPath);
    return SUCCEEDED(hr) ? root->GetTask(taskPath.Get(), task.Receive()) : hr;
}

HRESULT TaskScheduler::Register(const std::wstring& folderPath, const std::wstring& name, const std::wstring& xml) {
    ComPtr<ITaskFolder> folder;
    HRESULT hr = Folder(folderPath, folder);
    // Only a missing folder is created, under the root from the same path. Any other failure of
    // Folder, or a failed creation, ends the call.
    if (IsNotFound(hr)) {
        ComPtr<ITaskFolder> root;
        UniqueBstr path;
        hr = Folder(L"\\", root);
        if (SUCCEEDED(hr)) hr = MakeBstr(folderPath, path);
        if (SUCCEEDED(hr)) hr = root->CreateFolder(path.Get(), EmptyVariant(), folder.Receive());
    }
    if (FAILED(hr)) return hr;
    UniqueBstr taskName, text;
    hr = MakeBstr(name, taskName);
    if (SUCCEEDED(hr)) hr = MakeBstr(xml, text);
    if (FAILED(hr)) return hr;
    ComPtr<IRegisteredTask> registered;
    // The group logon type goes with the definition's GroupId; no user or password is given.
    return detail::SwappableTaskSchedulerCalls().Active().registerTask(folder.Get(), taskName.Get(), text.Get(),
                                                                       TASK_LOGON_GROUP, registered.Receive());
}

HRESULT TaskScheduler::Remove(const std::wstring& folderPath, const std::wstring& name, bool& existed) {
    existed = false;
    ComPtr<ITaskFolder> folder;
    HRESULT hr = Folder(folderPath, folder);
    // Removal is idempotent: a missing folder or task answers S_OK with existed false.
    if (IsNotFound(hr)) return S_OK;
    UniqueBstr taskName;
    if (SUCCEEDED(hr)) hr = MakeBstr(name, taskName);
    if (SUCCEEDED(hr)) hr = folder->DeleteTask(taskName.Get(), 0);
    if (IsNotFound(hr)) hr = S_OK;
    else if (SUCCEEDED(hr)) existed = true;
    if (FAILED(hr)) return hr;

    // The folder is shared by the suite's tasks: it goes only when empty, and
    // a folder that stays is no failure of this removal.
    ComPtr<IRegisteredTaskCollection> tasks;
    ComPtr<ITaskFolderCollection> folders;
    LONG taskCount = 0, folderCount = 0;
    // TASK_ENUM_HIDDEN counts hidden tasks too, so a folder holding only hidden tasks stays. Any
    // failure to count also leaves the folder in place.
    if (SUCCEEDED(folder->GetTasks(TASK_ENUM_HIDDEN, tasks.Receive())) && SUCCEEDED(tasks->get_Count(&taskCount)) &&
        SUCCEEDED(folder->GetFolders(0, folders.Receive())) && SUCCEEDED(folders->get_Count(&folderCount)) &&
        taskCount == 0 && folderCount == 0) {
        ComPtr<ITaskFolder> root;
        UniqueBstr path;
        if (SUCCEEDED(Folder(L"\\", root)) && SUCCEEDED(MakeBstr(folderPath, path))) {
            (void)root->DeleteFolder(path.Get(), 0);
        }
    }
    return S_OK;
}

HRESULT TaskScheduler::Read(const std::wstring& path, std::optional<RegisteredTaskView>& view) {
    // Reset first, so a missing task or a failed lookup leaves view empty. Once the task is found
    // the answer is S_OK, and failures of single properties live in the view.
    view.reset();
    ComPtr<IRegisteredTask> task;
    HRESULT hr = Task(path, task);
    if (IsNotFound(hr)) return S_OK;
    if (FAILED(hr)) return hr;

    RegisteredTaskView read;
    TaskProperty<std::wstring> registeredPath;
    ReadText(task.Get(), &IRegisteredTask::get_Path, registeredPath);
    // When the service will not tell its path, the requested one is shown.
    read.path = registeredPath.value.value_or(path);
    ReadValue(task.Get(), &IRegisteredTask::get_State, read.state);
    ReadValue(task.Get(), &IRegisteredTask::get_Enabled, read.enabled);
    ReadValue(task.Get(), &IRegisteredTask::get_LastRunTime, read.lastRunTime);
    ReadValue(task.Get(), &IRegisteredTask::get_LastTaskResult, read.lastResult);
    ReadValue(task.Get(), &IRegisteredTask::get_NextRunTime, read.nextRunTime);
    ReadText(task.Get(), &IRegisteredTask::get_Xml, read.xml);

    ComPtr<ITaskDefinition> definition;
    hr = task->get_Definition(definition.Receive());
    if (SUCCEEDED(hr)) {
        ReadActions(definition.Get(), read);
        ReadPrincipal(definition.Get(), read);
        ReadTriggers(definition.Get(), read);
        ReadSettings(definition.Get(), read);
    } else {
        // Every property that comes from the definition gets the same HRESULT, while the
        // task-level properties read above keep their own results.
        read.program.failure = read.arguments.failure = read.principal.failure = read.runLevel.failure =
            read.triggers.failure = read.startWhenAvailable.failure = read.instances.failure =
                read.executionTimeLimit.failure = hr;
    }
    view = std::move(read);
    return S_OK;
}

HRESULT TaskScheduler::RunAndWait(const std::wstring& path, DWORD timeoutMs, bool& found, LONG& result) {
    found = false;
    ComPtr<IRegisteredTask> task;
    HRESULT hr = Task(path, task);
    // A missing task is not an error here: found stays false and nothing is run.
    if (IsNotFound(hr)) return S_OK;
    if (FAILED(hr)) return hr;
    found = true;

    ComPtr<IRunningTask> running;
    UniqueBstr guid;
    // Run with no parameters. The instance GUID singles this run out from other instances of the
    // task.
    hr = task->Run(EmptyVariant(), running.Receive());
    if (SUCCEEDED(hr)) hr = running->get_InstanceGuid(guid.Receive());
    if (FAILED(hr)) return hr;
    const std::wstring instance = Text(guid);
    // GetTickCount64 does not wrap in practice, so the sum is a plain deadline. For example,
    // timeoutMs 30000 at tick 1000 gives 31000. The deadline is checked only after a poll still
    // finds the instance, so an instance that has ended is never reported as a timeout.
    const ULONGLONG deadline = ::GetTickCount64() + timeoutMs;
    while (InstanceRunning(task.Get(), instance)) {
        if (::GetTickCount64() >= deadline) return HRESULT_FROM_WIN32(ERROR_TIMEOUT);
        ::Sleep(250);
    }
    // result is written only here; on a timeout or failure it keeps what the caller passed.
    return task->get_LastTaskResult(&result);
}

}  // namespace instructl
