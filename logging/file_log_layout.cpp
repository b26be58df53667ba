#include "logging/file_log_layout.h"

#include "logging/common_app_data.h"

namespace ETWLogging {

namespace {
constexpr wchar_t kLogRootTail[] = L"\\Norvane\\NVLOGS\\";
}  // namespace

DWORD GetLogRoot(std::wstring& root) {
    std::wstring commonAppData;
    const DWORD result = GetCommonAppDataPath(commonAppData);
    if (result != ERROR_SUCCESS) return ERROR_INVALID_PARAMETER;
    root = commonAppData + kLogRootTail;
    return ERROR_SUCCESS;
}

}  // namespace ETWLogging
