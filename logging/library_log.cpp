#include "logging/library_log.h"

#include "logging/log_stream.h"

#include <atomic>
#include <mutex>
#include <new>

namespace NvInstruLog {

namespace {

// The log is made at the first record, not in the entry point: making it
// calls shell functions, reads ini files and creates a mutex, none of which
// belongs under the loader lock. One attempt per process; after the
// library's detach no log is made again.
enum class LogState { NotMade, Made, Released };

std::mutex& PublishLock() {
    static std::mutex lock;
    return lock;
}

LogState g_state = LogState::NotMade;  // under PublishLock
std::atomic<CNvFileLog*> g_processLog{nullptr};

CNvFileLog* MakeLog(const wchar_t* group, HMODULE module) noexcept {
    CNvFileLog* log = new (std::nothrow) CNvFileLog();
    if (log == nullptr) return nullptr;
    if (log->Initialize(group, module, nullptr) != ERROR_SUCCESS) {
        delete log;
        return nullptr;
    }
    log->AddRef();
    return log;
}

}  // namespace

CNvFileLog* GetProcessFileLog() noexcept { return EnsureProcessFileLog(kLibraryLogGroup, nullptr); }

CNvFileLog* EnsureProcessFileLog(const wchar_t* group, HMODULE module) noexcept {
    // Once made (or given up), the answer needs no lock.
    if (CNvFileLog* log = g_processLog.load()) return log;
    std::lock_guard<std::mutex> guard(PublishLock());
    if (g_state == LogState::NotMade) {
        g_state = LogState::Made;
        g_processLog.store(MakeLog(group, module));
    }
    return g_processLog.load();
}

void OnLibraryEntryNotification(DWORD reason) noexcept {
    if (reason != DLL_PROCESS_DETACH) return;
    std::lock_guard<std::mutex> guard(PublishLock());
    g_state = LogState::Released;
    if (CNvFileLog* log = g_processLog.exchange(nullptr)) log->Release();
}

}  // namespace NvInstruLog
