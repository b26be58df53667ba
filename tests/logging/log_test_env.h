#pragma once
// Helpers for file-log tests: a private CommonAppData per test and readers
// of the UTF-16 log files.
#include "platform/win32.h"

#include <gtest/gtest.h>

#include <optional>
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

// A test of the file log this test program keeps in log group `group`,
// below a log root of its own.
class FileLogTest : public ::testing::Test {
protected:
    FileLogTest(const std::wstring& scopeHint, std::wstring group);

    std::wstring Folder() const;
    std::wstring LogIni() const;
    std::wstring CommonIni() const;
    // The log's file at `index`, with "_<host>" when a host is given.
    std::wstring File(DWORD index, const std::wstring& host = L"") const;
    // `key` in section Config of `path`, scrambled as the logs write it; the
    // file's folder is made first.
    static void WriteIni(const std::wstring& path, const wchar_t* key, DWORD value);
    static std::optional<DWORD> ReadIni(const std::wstring& path, const wchar_t* key);

    LogRootScope scope_;

private:
    std::wstring group_;
};
bool FileExists(const std::wstring& path);
// The file's text after its UTF-16 byte-order mark; `hadBom` tells whether it had one.
std::wstring ReadLogText(const std::wstring& path, bool* hadBom = nullptr);
// Lines of a log text, each without its CR LF.
std::vector<std::wstring> SplitLines(const std::wstring& text);
// Creates or truncates `path` to `size` bytes (BOM then blanks).
void MakeFullLog(const std::wstring& path, DWORD size);
// Runs the helper log_writer.exe with `arguments` and waits for it (60 s at
// most). Its exit code, or nothing when it could not be started or finished.
std::optional<DWORD> RunLogWriter(const std::wstring& arguments);

}  // namespace nvlogtest
