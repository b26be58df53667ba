/*
 * Gives the machine-wide application-data folder. A folder set for tests wins over the system's
 * answer. The override is read and written under one mutex, and that lock is released before the
 * system is asked.
 */
#include "logging/common_app_data.h"

#include <shlobj.h>

#include <mutex>

namespace ETWLogging {

namespace {

// Function-local statics are built on first use, so the lock and the folder exist before any
// caller can reach them.
std::mutex& OverrideLock() {
    static std::mutex lock;
    return lock;
}

std::wstring& OverrideFolder() {
    static std::wstring folder;
    return folder;
}

}  // namespace

DWORD GetCommonAppDataPath(std::wstring& folder) {
    {
        std::lock_guard<std::mutex> guard(OverrideLock());
        if (!OverrideFolder().empty()) {
            folder = OverrideFolder();
            return ERROR_SUCCESS;
        }
    }
    wchar_t path[MAX_PATH] = {};
    // CSIDL_FLAG_CREATE makes the system create the folder when it is missing. An empty path
    // counts as failure, like a failed HRESULT.
    if (FAILED(::SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA | CSIDL_FLAG_CREATE, nullptr,
                                  SHGFP_TYPE_CURRENT, path)) ||
        path[0] == L'\0') {
        return ERROR_INVALID_PARAMETER;
    }
    folder = path;
    return ERROR_SUCCESS;
}

void SetCommonAppDataOverrideForTesting(const std::wstring& folder) {
    std::lock_guard<std::mutex> guard(OverrideLock());
    OverrideFolder() = folder;
}

}  // namespace ETWLogging
