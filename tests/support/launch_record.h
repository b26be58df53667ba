#pragma once
// Our NvUICnt.exe / NvStartup.dll stand-ins installed where the program
// looks for them, and the starts that NvUICnt.exe recorded, read back.
// Link nv_launch_record (it also builds the stand-ins). Test programs that
// install the stand-ins at their fixed place share the CTest RESOURCE_LOCK
// norvane_startup_standins.
#include "platform/win32.h"

#include <string>
#include <vector>

namespace nvtest {

// One start of NvUICnt.exe as the stand-in saw it.
struct LaunchRecord {
    DWORD processId = 0;
    ULONGLONG time = 0;        // UTC, 100-ns units since 1601 (FILETIME)
    std::wstring programPath;  // the stand-in's own path
    // How it was started, as it saw that itself: the desktop and flags of
    // its startup information, its priority class, its current folder.
    std::wstring desktop;
    DWORD startupFlags = 0;
    DWORD priorityClass = 0;
    std::wstring currentFolder;
    std::wstring commandLine;  // exactly as GetCommandLineW gave it
};

// The program's Common Files folder (SHGetFolderPathW, CSIDL_PROGRAM_FILES_COMMON).
std::wstring CommonFilesFolder();
// Where the program looks for the suite's programs: <Common Files>\Norvane\platform.
std::wstring StandinFolder();

// Copies NvUICnt.exe and NvStartup.dll from the test binaries into `folder`.
void InstallStartupStandins(const std::wstring& folder = StandinFolder());
// Removes both stand-ins (and the record) from `folder`.
void RemoveStartupStandins(const std::wstring& folder = StandinFolder());

// The record file of the stand-in installed in `folder`.
std::wstring LaunchRecordFile(const std::wstring& folder = StandinFolder());
// Deletes the record, so that the next read holds only later starts.
void ClearLaunchRecords(const std::wstring& folder = StandinFolder());
// Every recorded start, oldest first; a line that does not parse fails the test.
std::vector<LaunchRecord> ReadLaunchRecords(const std::wstring& folder = StandinFolder());
// Reads until at least `count` starts are recorded or `timeoutMs` passed (the
// stand-in records shortly after it was started); returns what is there.
std::vector<LaunchRecord> WaitForLaunchRecords(size_t count, DWORD timeoutMs,
                                               const std::wstring& folder = StandinFolder());
// Waits for the recorded processes to end (at most `timeoutMs` in all); true
// when none is left running.
bool WaitForLaunchedProcesses(const std::vector<LaunchRecord>& records, DWORD timeoutMs);

// While it lives, stand-ins started by this process stay alive `milliseconds`
// after recording their start (through their inherited environment).
class StandinStayAlive {
public:
    explicit StandinStayAlive(DWORD milliseconds);
    ~StandinStayAlive();
    StandinStayAlive(const StandinStayAlive&) = delete;
    StandinStayAlive& operator=(const StandinStayAlive&) = delete;
};

}  // namespace nvtest
