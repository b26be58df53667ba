#include "logging/library_log.h"

#include <atomic>
#include <mutex>
#include <new>

namespace NvInstruLog {

namespace {

std::atomic<CNvFileLog*> g_processLog{nullptr};

std::mutex& PublishLock() {
    static std::mutex lock;
    return lock;
}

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

CNvFileLog* GetProcessFileLog() noexcept { return g_processLog.load(); }

CNvFileLog* EnsureProcessFileLog(const wchar_t* group, HMODULE module) noexcept {
    std::lock_guard<std::mutex> guard(PublishLock());
    CNvFileLog* log = g_processLog.load();
    if (log == nullptr) {
        log = MakeLog(group, module);
        g_processLog.store(log);
    }
    return log;
}

void OnLibraryEntryNotification(DWORD reason) noexcept {
    if (reason == DLL_PROCESS_DETACH) {
        std::lock_guard<std::mutex> guard(PublishLock());
        if (CNvFileLog* log = g_processLog.exchange(nullptr)) log->Release();
        return;
    }
    // A log per notification would leak one object and one mutex handle per
    // thread start and end, so the first one made is kept.
    (void)EnsureProcessFileLog(kLibraryLogGroup, nullptr);
}

}  // namespace NvInstruLog
