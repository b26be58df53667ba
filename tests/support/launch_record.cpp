#include "tests/support/launch_record.h"

#include "platform/unique_resource.h"
#include "tests/standins/nvuicnt/launch_record_format.h"
#include "tests/support/test_env.h"
#include "tests/support/utf16_lines.h"

#include <gtest/gtest.h>
#include <shlobj.h>

#include <cwchar>

namespace nvtest {

namespace {

constexpr DWORD kPollInterval = 50;  // ms

// The text after `name` up to the next tab (or the end when `last`); moves
// `position` past it. False when the line does not hold the field there.
bool TakeField(const std::wstring& line, size_t& position, const wchar_t* name, bool last, std::wstring& value) {
    const size_t nameLength = std::wcslen(name);
    if (line.compare(position, nameLength, name) != 0) return false;
    const size_t start = position + nameLength;
    // For example, with name "a=" and line "a=5\tb=6" from position 0, the value is "5" and
    // position moves to 4.
    const size_t end = last ? line.size() : line.find(L'\t', start);
    // A field other than the last one without a tab after it means the line is cut short.
    if (end == std::wstring::npos) return false;
    value = line.substr(start, end - start);
    position = end + 1;
    return true;
}

bool ParseLine(const std::wstring& line, LaunchRecord& record) {
    size_t position = 0;
    std::wstring processId, time, startupFlags, priorityClass, commandLine;
    // The fields must come in exactly this order; one that is missing or out of place rejects the
    // whole line.
    if (!TakeField(line, position, nvstandin::kProcessIdField, false, processId) ||
        !TakeField(line, position, nvstandin::kTimeField, false, time) ||
        !TakeField(line, position, nvstandin::kPathField, false, record.programPath) ||
        !TakeField(line, position, nvstandin::kDesktopField, false, record.desktop) ||
        !TakeField(line, position, nvstandin::kStartupFlagsField, false, startupFlags) ||
        !TakeField(line, position, nvstandin::kPriorityField, false, priorityClass) ||
        !TakeField(line, position, nvstandin::kCurrentFolderField, false, record.currentFolder) ||
        !TakeField(line, position, nvstandin::kCommandLineField, true, commandLine))
        return false;
    // wcstoul yields 0 for text without digits, and the line is still accepted.
    record.startupFlags = static_cast<DWORD>(std::wcstoul(startupFlags.c_str(), nullptr, 10));
    record.priorityClass = static_cast<DWORD>(std::wcstoul(priorityClass.c_str(), nullptr, 10));
    record.processId = static_cast<DWORD>(std::wcstoul(processId.c_str(), nullptr, 10));
    record.time = std::wcstoull(time.c_str(), nullptr, 10);
    record.commandLine = nvstandin::UnescapeCommandLine(commandLine);
    return true;
}

}  // namespace

std::wstring CommonFilesFolder() { return ShellFolder(CSIDL_PROGRAM_FILES_COMMON); }

std::wstring StandinFolder() { return CommonFilesFolder() + L"\\Norvane\\platform"; }

void InstallStartupStandins(const std::wstring& folder) {
    InstallCopy(BinDir() + L"NvUICnt.exe", folder + L"\\NvUICnt.exe");
    InstallCopy(BinDir() + L"NvStartup.dll", folder + L"\\NvStartup.dll");
}

void RemoveStartupStandins(const std::wstring& folder) {
    // The record is removed too; a file that is already absent is no failure, so this also works
    // after a partial install.
    for (const wchar_t* name : {L"NvUICnt.exe", L"NvStartup.dll", nvstandin::kRecordFileName}) {
        const std::wstring path = folder + L"\\" + name;
        if (!::DeleteFileW(path.c_str()) && ::GetLastError() != ERROR_FILE_NOT_FOUND)
            ADD_FAILURE() << "cannot delete a stand-in file, error " << ::GetLastError();
    }
}

std::wstring LaunchRecordFile(const std::wstring& folder) { return folder + L"\\" + nvstandin::kRecordFileName; }

void ClearLaunchRecords(const std::wstring& folder) {
    const std::wstring path = LaunchRecordFile(folder);
    if (!::DeleteFileW(path.c_str()) && ::GetLastError() != ERROR_FILE_NOT_FOUND)
        ADD_FAILURE() << "cannot clear the launch record, error " << ::GetLastError();
}

std::vector<LaunchRecord> ReadLaunchRecords(const std::wstring& folder) {
    std::vector<LaunchRecord> records;
    // A line that does not parse fails the test, and the lines after it are still read.
    for (const std::wstring& line : ReadUtf16Lines(LaunchRecordFile(folder), "the launch record")) {
        LaunchRecord record;
        if (ParseLine(line, record))
            records.push_back(std::move(record));
        else
            ADD_FAILURE() << "launch record line does not parse";
    }
    return records;
}

// The record is read at least once, even with a timeout of 0; the result may hold fewer than
// `count` starts.
std::vector<LaunchRecord> WaitForLaunchRecords(size_t count, DWORD timeoutMs, const std::wstring& folder) {
    const ULONGLONG deadline = ::GetTickCount64() + timeoutMs;
    for (;;) {
        std::vector<LaunchRecord> records = ReadLaunchRecords(folder);
        if (records.size() >= count || ::GetTickCount64() >= deadline) return records;
        ::Sleep(kPollInterval);
    }
}

// All waits share one deadline: with 1000 ms, a first wait taking 700 ms leaves 300 ms for the
// rest. A process that cannot be opened counts as ended.
bool WaitForLaunchedProcesses(const std::vector<LaunchRecord>& records, DWORD timeoutMs) {
    const ULONGLONG deadline = ::GetTickCount64() + timeoutMs;
    bool allEnded = true;
    for (const LaunchRecord& record : records) {
        const Plinth::UniqueHandle process(::OpenProcess(SYNCHRONIZE, FALSE, record.processId));
        if (!process) continue;  // already gone
        const ULONGLONG now = ::GetTickCount64();
        // Once past the deadline, the wait only checks whether the process has ended, with no
        // unsigned wrap-around.
        const DWORD left = now < deadline ? static_cast<DWORD>(deadline - now) : 0;
        if (::WaitForSingleObject(process.Get(), left) != WAIT_OBJECT_0) allEnded = false;
    }
    return allEnded;
}

StandinStayAlive::StandinStayAlive(DWORD milliseconds) {
    // Set in this process's environment, so it reaches only processes started after this point.
    EXPECT_TRUE(::SetEnvironmentVariableW(nvstandin::kStayVariable, std::to_wstring(milliseconds).c_str()));
}

StandinStayAlive::~StandinStayAlive() { ::SetEnvironmentVariableW(nvstandin::kStayVariable, nullptr); }

}  // namespace nvtest
