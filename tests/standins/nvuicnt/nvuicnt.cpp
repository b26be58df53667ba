// Stand-in for the suite's UI container program: it records how it was
// started (see launch_record_format.h), optionally stays alive for a while so
// that tests can show that nobody waits for it, and exits 0.
#include "platform/unique_resource.h"
#include "tests/standins/module_path.h"
#include "tests/standins/nvuicnt/launch_record_format.h"

#include <cwchar>
#include <string>

namespace {

// A start that cannot get the mutex within this time records nothing and exits with ERROR_TIMEOUT.
constexpr DWORD kRecordLockTimeout = 30000;  // ms

ULONGLONG NowUtc() {
    FILETIME now = {};
    ::GetSystemTimePreciseAsFileTime(&now);
    // The two halves joined into one 64-bit count of 100-ns units, the record's time field.
    return (ULONGLONG{now.dwHighDateTime} << 32) | now.dwLowDateTime;
}

std::wstring CurrentFolder() {
    // With no buffer, the call answers the size needed, including the terminator.
    const DWORD size = ::GetCurrentDirectoryW(0, nullptr);
    if (size == 0) return {};
    std::wstring folder(size, L'\0');
    const DWORD length = ::GetCurrentDirectoryW(size, folder.data());
    // The second call answers the length without the terminator, for example 5 then 4 for "C:\\x".
    // A folder that grew between the calls yields "".
    folder.resize(length < size ? length : 0);
    return folder;
}

std::wstring RecordLine(const std::wstring& ownPath) {
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    ::GetStartupInfoW(&startup);
    std::wstring line = nvstandin::kProcessIdField + std::to_wstring(::GetCurrentProcessId());
    line += L'\t';
    line += nvstandin::kTimeField + std::to_wstring(NowUtc());
    line += L'\t';
    line += nvstandin::kPathField + ownPath;
    line += L'\t';
    // lpDesktop may be null; it is then written as an empty field.
    line += nvstandin::kDesktopField + std::wstring(startup.lpDesktop != nullptr ? startup.lpDesktop : L"");
    line += L'\t';
    line += nvstandin::kStartupFlagsField + std::to_wstring(startup.dwFlags);
    line += L'\t';
    line += nvstandin::kPriorityField + std::to_wstring(::GetPriorityClass(::GetCurrentProcess()));
    line += L'\t';
    line += nvstandin::kCurrentFolderField + CurrentFolder();
    line += L'\t';
    // Only cmd is escaped, because the other fields cannot hold CR, LF or a tab.
    line += nvstandin::kCommandLineField + nvstandin::EscapeCommandLine(::GetCommandLineW());
    line += L"\r\n";
    return line;
}

// Appends `line` in one write while holding the record mutex.
DWORD AppendRecord(const std::wstring& file, const std::wstring& line) {
    // CreateMutexW opens the mutex when another start already made it. No start owns it on
    // creation.
    const Plinth::UniqueHandle lock(::CreateMutexW(nullptr, FALSE, nvstandin::kRecordMutexName));
    if (!lock) return ::GetLastError();
    const DWORD waited = ::WaitForSingleObject(lock.Get(), kRecordLockTimeout);
    // WAIT_ABANDONED still hands over ownership when a previous holder died, so the record goes
    // ahead.
    if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) return ERROR_TIMEOUT;
    DWORD result = ERROR_SUCCESS;
    {
        // FILE_APPEND_DATA puts each write at the end, and OPEN_ALWAYS creates the file on the
        // first start. The sharing lets readers open it meanwhile.
        const Plinth::UniqueFile out(::CreateFileW(file.c_str(), FILE_APPEND_DATA,
                                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                   OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        const DWORD bytes = static_cast<DWORD>(line.size() * sizeof(wchar_t));
        DWORD written = 0;
        if (!out) result = ::GetLastError();
        else if (!::WriteFile(out.Get(), line.data(), bytes, &written, nullptr)) result = ::GetLastError();
        else if (written != bytes) result = ERROR_WRITE_FAULT;
    }
    ::ReleaseMutex(lock.Get());
    return result;
}

DWORD StayMilliseconds() {
    wchar_t text[16] = {};
    const DWORD length = ::GetEnvironmentVariableW(nvstandin::kStayVariable, text, 16);
    // 0 means unset or empty, and 16 or more means the value does not fit. For example, "250"
    // stays 250, "90000" becomes 60000, and text that is no number gives 0.
    if (length == 0 || length >= 16) return 0;
    const unsigned long value = std::wcstoul(text, nullptr, 10);
    return static_cast<DWORD>(value < nvstandin::kMaxStayMilliseconds ? value : nvstandin::kMaxStayMilliseconds);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, wchar_t*, int) {
    const std::wstring ownPath = nvstandin::ModulePath(nullptr);
    // The folder keeps its final backslash. Without one, rfind's npos plus 1 wraps to 0 and the
    // folder is empty.
    const std::wstring folder = ownPath.substr(0, ownPath.rfind(L'\\') + 1);
    // The start is recorded before the stay, so tests see it while the process is still alive.
    const DWORD recorded = AppendRecord(folder + nvstandin::kRecordFileName, RecordLine(ownPath));
    ::Sleep(StayMilliseconds());
    // The exit code is the recording's Win32 result, 0 when the line was written.
    return static_cast<int>(recorded);
}
