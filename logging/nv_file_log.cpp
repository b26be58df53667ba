/*
 * Wraps a FileLogCore, built from the library variant, behind the CNvLog interface, and makes the
 * library's log folders. Initialize runs under the core's mutex wait. It checks the arguments,
 * takes the log and display names from the executable and module paths, opens the named mutex,
 * builds the paths and reads both ini files; on any failure it resets the core. The five
 * fixed-level calls pass through LogLevelV. LogLevelV tests the enabled state and the threshold,
 * then formats the text and hands it to the core's WriteRecord. A file found where a folder level
 * should be is deleted, or scheduled for deletion at restart through MoveFileExW or WinInit.Ini.
 */
#include "logging/nv_file_log.h"

#include "logging/ini_reader.h"
#include "logging/log_level.h"
#include "logging/log_line.h"
#include "platform/module_identity.h"
#include "platform/os_version.h"
#include "platform/unique_resource.h"

#include <cwchar>

namespace {

using ETWLogging::detail::FileExists;
using ETWLogging::detail::FileLogCore;
using ETWLogging::detail::FileLogVariant;
using ETWLogging::detail::kConfigSection;
using ETWLogging::detail::kMutexWaitMs;
using ETWLogging::detail::MutexWait;
using ETWLogging::detail::WithoutExtension;

// Reads LastLogIdx from the config section of the given ini and passes the reader's optional on
// unchanged.
std::optional<DWORD> ReadLastLogIdx(const std::wstring& logIni) {
    return Plinth::ReadIniNumberDirect(logIni, kConfigSection, L"LastLogIdx");
}

// The three parts core_ takes at construction: the file rules, the folder maker and the reader of
// the last log index.
const FileLogVariant kLibraryVariant = {
    ETWLogging::kLibraryFileLogRules,
    &NvInstruLog::MakeLibraryLogFolder,
    &ReadLastLogIdx,
};

// Outside the NT family a delete at restart is a WinInit.Ini entry.
void ScheduleDeleteThroughWinInit(const std::wstring& path) {
    wchar_t shortPath[MAX_PATH];
    // GetShortPathNameW returns 0 on failure and the needed size when the buffer is too small, so
    // a result of MAX_PATH or more means the path did not fit.
    const DWORD shortLength = ::GetShortPathNameW(path.c_str(), shortPath, MAX_PATH);
    if (shortLength == 0 || shortLength >= MAX_PATH) return;
    char narrow[MAX_PATH * 2];
    // The length excludes the terminator, so none is written; the byte count is carried explicitly
    // into the std::string below.
    const int narrowLength =
        ::WideCharToMultiByte(CP_ACP, 0, shortPath, static_cast<int>(shortLength), narrow, sizeof(narrow), nullptr, nullptr);
    if (narrowLength <= 0) return;
    wchar_t windows[MAX_PATH];
    const UINT windowsLength = ::GetWindowsDirectoryW(windows, MAX_PATH);
    if (windowsLength == 0 || windowsLength >= MAX_PATH) return;
    const std::wstring iniPath = std::wstring(windows, windowsLength) + L"\\WinInit.Ini";
    // Share mode 0 keeps other openers out while the file is read and appended; OPEN_ALWAYS
    // creates the file when it is missing.
    Plinth::UniqueFile ini(::CreateFileW(iniPath.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                                         FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!ini) return;
    LARGE_INTEGER size{};
    // The whole file is read into memory, so files over 1 MiB are left untouched.
    if (!::GetFileSizeEx(ini.Get(), &size) || size.QuadPart > 1024 * 1024) return;
    std::string existing(static_cast<size_t>(size.QuadPart), '\0');
    DWORD read = 0;
    // An empty file skips ReadFile, and read stays 0.
    if (!existing.empty() && !::ReadFile(ini.Get(), existing.data(), static_cast<DWORD>(existing.size()), &read, nullptr)) {
        return;
    }
    existing.resize(read);
    const std::string entry =
        NvInstruLog::ComposeWinInitDeleteEntry(existing, std::string(narrow, static_cast<size_t>(narrowLength)));
    LARGE_INTEGER zero{};
    DWORD written = 0;
    // The seek to the end makes the entry land after the existing content even when the read
    // returned less than the file size.
    if (::SetFilePointerEx(ini.Get(), zero, nullptr, FILE_END)) {
        ::WriteFile(ini.Get(), entry.data(), static_cast<DWORD>(entry.size()), &written, nullptr);
    }
}

// Removes a file that stands where a folder level must be.
void RemoveBlockingFile(const std::wstring& path) {
    ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (::DeleteFileW(path.c_str())) return;
    const DWORD error = ::GetLastError();
    // A missing file, path or drive leaves nothing to remove.
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_INVALID_DRIVE) return;
    // Held open by someone else: at least make sure it is gone after a restart.
    if (Plinth::IsOsPlatform(VER_PLATFORM_WIN32_NT)) {
        ::MoveFileExW(path.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
    } else {
        ScheduleDeleteThroughWinInit(path);
    }
}

}  // namespace

namespace NvInstruLog {

// Example: "[rename]\r\nNUL=A\r\n" ends in a line feed, so only "NUL=<path>\r\n" is returned. For
// "[Rename]\r\nX=Y" a "\r\n" goes first. For "[boot]" a new "[rename]" section is added. Only
// these two spellings of the header are matched.
std::string ComposeWinInitDeleteEntry(const std::string& existing, const std::string& shortPath) {
    const std::string line = "NUL=" + shortPath + "\r\n";
    if (existing.find("[Rename]") != std::string::npos || existing.find("[rename]") != std::string::npos) {
        const bool endsWithLineFeed = !existing.empty() && existing.back() == '\n';
        return endsWithLineFeed ? line : "\r\n" + line;
    }
    return "\r\n[rename]\r\n" + line;
}

bool MakeLibraryLogFolder(const std::wstring& folder) {
    if (folder.empty()) return false;
    std::wstring path = folder;
    if (path.size() >= MAX_PATH && path.rfind(L"\\\\?\\", 0) != 0 && path.size() > 2 && path[1] == L':') {
        path = L"\\\\?\\" + path;
    }
    const size_t prefixLength = path.rfind(L"\\\\?\\", 0) == 0 ? 4 : 0;
    // The first level that can be made is the one after the drive's root.
    size_t position = path.find(L'\\', prefixLength);
    // With no backslash after the prefix (for example "C:" or "logs"), there is no level to make.
    if (position == std::wstring::npos) return false;
    while (true) {
        position = path.find(L'\\', position + 1);
        // Example "C:\a\b": the first level is "C:\a". The next find gives npos, and substr(0,
        // npos) takes the whole path, so the last pass handles "C:\a\b" itself and then returns
        // true.
        const std::wstring level = path.substr(0, position);
        const DWORD attributes = ::GetFileAttributesW(level.c_str());
        const bool isFolder = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
        if (!isFolder) {
            if (attributes != INVALID_FILE_ATTRIBUTES) RemoveBlockingFile(level);
            // ERROR_ALREADY_EXISTS is not treated as a failure.
            if (!::CreateDirectoryW(level.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS) {
                return false;
            }
        }
        if (position == std::wstring::npos) return true;
    }
}

}  // namespace NvInstruLog

CNvFileLog::CNvFileLog() noexcept : core_(kLibraryVariant) {}

// Reset releases what the core holds before the object goes away.
CNvFileLog::~CNvFileLog() { core_.Reset(); }

void CNvFileLog::SetSeverity(DWORD level) noexcept { core_.severity = ETWLogging::ClampSeverity(level); }

DWORD CNvFileLog::Initialize(const wchar_t* group, HMODULE module, const wchar_t* host) {
    const MutexWait wait(core_.Mutex(), kMutexWaitMs);
    // The initialised test and all the setup below run while the wait object is alive.
    if (core_.initialised) return ETWLogging::kErrorLogAlreadyInitialized;

    // The lambda gives a single exit for every failure, so the Reset at the end covers each one.
    const DWORD result = [&]() -> DWORD {
        // Null means absent and is accepted, which clears hasGroup or hasHost; an empty string is
        // rejected.
        if ((group != nullptr && *group == L'\0') || (host != nullptr && *host == L'\0')) {
            return ERROR_INVALID_PARAMETER;
        }
        core_.hasGroup = group != nullptr;
        if (group != nullptr) core_.group = group;

        std::wstring directory, exeFile;
        // A null module asks for the process executable, which names the log and the mutex.
        if (!Plinth::SplitModulePath(nullptr, directory, exeFile)) return ERROR_OUTOFMEMORY;  // 14
        core_.logName = WithoutExtension(exeFile);
        core_.exeName = exeFile;
        std::wstring moduleFile;
        // When the module path cannot be split, the executable's name stays in the lines.
        if (module != nullptr && Plinth::SplitModulePath(module, directory, moduleFile)) core_.exeName = moduleFile;

        const DWORD mutexResult = core_.OpenMutex(core_.logName);
        if (mutexResult != ERROR_SUCCESS) return mutexResult;

        core_.hasHost = host != nullptr;
        if (host != nullptr) core_.host = host;

        const DWORD paths = core_.BuildPaths();
        if (paths != ERROR_SUCCESS) return paths;
        // Both ini paths are needed, because ReadConfiguration reads from either.
        if (core_.logIni.empty() || core_.commonIni.empty()) return ERROR_INVALID_PARAMETER;

        ReadConfiguration();
        // The process id is recorded only when the configuration turned logging on.
        if (core_.enabled) core_.processId = ::GetCurrentProcessId();
        core_.initialised = true;
        return ERROR_SUCCESS;
    }();
    // A failed Initialize leaves the object uninitialised, so Initialize can be called again.
    if (result != ERROR_SUCCESS) core_.Reset();
    return result;
}

void CNvFileLog::ReadConfiguration() {
    const bool hasLogIni = FileExists(core_.logIni);
    const bool hasCommonIni = FileExists(core_.commonIni);
    // Without either ini, the core's settings keep their current values.
    if (!hasLogIni && !hasCommonIni) return;

    // The core picks the file for each key through the common flag: commonIni when it is true,
    // logIni otherwise.
    core_.TakeLogIniSettings([&](bool common, const wchar_t* key) {
        return Plinth::ReadIniNumberDirect(common ? core_.commonIni : core_.logIni, kConfigSection, key);
    });
}

DWORD CNvFileLog::Uninitialize() {
    const MutexWait wait(core_.Mutex(), kMutexWaitMs);
    if (!core_.initialised) return ETWLogging::kErrorLogNotInitialized;
    core_.Reset();
    // The reference count goes back to 0 whatever AddRef calls came before.
    refCount_ = 0;
    return ERROR_SUCCESS;
}

DWORD CNvFileLog::LogText(const wchar_t* file, const wchar_t* function, int line, DWORD level, const wchar_t* text) {
    return core_.WriteRecord(file, function, line, level, text);
}

// A level equal to the severity passes.
bool CNvFileLog::IsLevelEnabled(DWORD level) { return level >= core_.severity; }

DWORD CNvFileLog::LogLevelV(DWORD level, const wchar_t* file, const wchar_t* function, int line,
                            const wchar_t* format, va_list arguments) {
    // Records that are disabled, below the threshold or without a format are dropped with success.
    if (!core_.enabled || !IsLevelEnabled(level) || format == nullptr) return ERROR_SUCCESS;
    wchar_t buffer[ETWLogging::kRecordTextChars];
    ETWLogging::FormatRecordText(buffer, format, arguments);
    return LogText(file, function, line, level, buffer);
}

// Each expansion is one variadic operation that forwards to LogLevelV with its fixed level and
// ends the argument list after the call.
#define NV_FIXED_LEVEL(name, level)                                                                  \
    DWORD CNvFileLog::name(const wchar_t* file, const wchar_t* function, int line, const wchar_t* format, \
                           ...) {                                                                    \
        va_list arguments;                                                                           \
        va_start(arguments, format);                                                                 \
        const DWORD result = LogLevelV(level, file, function, line, format, arguments);              \
        va_end(arguments);                                                                           \
        return result;                                                                               \
    }
NV_FIXED_LEVEL(LogNormal, ETWLogging::kLevelNormal)
NV_FIXED_LEVEL(LogError, ETWLogging::kLevelError)
NV_FIXED_LEVEL(LogWarning, ETWLogging::kLevelWarning)
NV_FIXED_LEVEL(LogCritical, ETWLogging::kLevelCritical)
NV_FIXED_LEVEL(LogInformation, ETWLogging::kLevelInformation)
#undef NV_FIXED_LEVEL

ULONG CNvFileLog::AddRef() { return ++refCount_; }

ULONG CNvFileLog::Release() {
    // The count is copied to a local before the delete, so nothing is read from the object after
    // it is freed.
    const ULONG remaining = --refCount_;
    if (remaining == 0) delete this;
    return remaining;
}
