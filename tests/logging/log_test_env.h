#pragma once
// Helpers for file-log tests: a private CommonAppData per test and readers
// of the UTF-16 log files.
#include "platform/win32.h"

#include <string>
#include <vector>

namespace nvlogtest {

// Redirects CommonAppData of this process to a fresh scratch folder for the
// life of the object.
class LogRootScope {
public:
    explicit LogRootScope(const std::wstring& hint);
    ~LogRootScope();
    LogRootScope(const LogRootScope&) = delete;
    LogRootScope& operator=(const LogRootScope&) = delete;

    const std::wstring& CommonAppData() const { return commonAppData_; }
    // ...\Norvane\NVLOGS (no trailing backslash)
    std::wstring Root() const { return commonAppData_ + L"\\Norvane\\NVLOGS"; }

private:
    std::wstring commonAppData_;
};

// File name of the running test executable without extension.
std::wstring ExeBaseName();
bool FileExists(const std::wstring& path);
// The file's text after its UTF-16 byte-order mark; `hadBom` tells whether it had one.
std::wstring ReadLogText(const std::wstring& path, bool* hadBom = nullptr);
// Lines of a log text, each without its CR LF.
std::vector<std::wstring> SplitLines(const std::wstring& text);
// Creates or truncates `path` to `size` bytes (BOM then blanks).
void MakeFullLog(const std::wstring& path, DWORD size);

}  // namespace nvlogtest
