/*
 * Builds the file-log root under the machine-wide application-data folder and reads a log's
 * LastLogIdx from its ini through the scrambled-number reader.
 */
#include "logging/file_log_layout.h"

#include "logging/common_app_data.h"
#include "logging/ini_reader.h"

namespace ETWLogging {

namespace {
constexpr wchar_t kLogRootTail[] = L"\\Norvane\\NVLOGS\\";
}  // namespace

DWORD GetLogRoot(std::wstring& root) {
    std::wstring commonAppData;
    const DWORD result = GetCommonAppDataPath(commonAppData);
    // Any failure to get the folder is reported as ERROR_INVALID_PARAMETER, whatever the
    // underlying error was.
    if (result != ERROR_SUCCESS) return ERROR_INVALID_PARAMETER;
    root = commonAppData + kLogRootTail;
    return ERROR_SUCCESS;
}

std::optional<DWORD> ReadProgramLastLogIdx(const std::wstring& logIni) {
    Plinth::CObfuscatedIniReader reader;
    // A file that cannot be loaded and a missing or undecodable value both give nothing.
    if (reader.Load(logIni) != ERROR_SUCCESS) return std::nullopt;
    return reader.ReadNumber(kLogIniSection, L"LastLogIdx");
}

}  // namespace ETWLogging
