/*
 * Implements CLogging as a thin shell over a FileLogCore built with the program's variant (its
 * rules, a folder maker and a LastLogIdx reader). Initialize must succeed first: after waiting on
 * the core's mutex it checks its arguments, picks the log name from the module or the executable,
 * opens the named mutex, builds the paths, reads the log's own ini and the common ini, and only
 * then marks the core initialised. If any of these steps fails, the core is reset. Record calls
 * format their text into a fixed buffer and hand it to the core's WriteRecord. AddRef and Release
 * count references, and Release deletes the object at zero.
 */
#include "logging/file_logging.h"

#include "logging/common_app_data.h"
#include "logging/ini_reader.h"
#include "logging/log_level.h"
#include "logging/log_line.h"
#include "platform/directory.h"
#include "platform/module_identity.h"

#include <cwchar>

namespace ETWLogging {

namespace {

using detail::FileExists;
using detail::kConfigSection;
using detail::kMutexWaitMs;
using detail::MutexWait;
using detail::WithoutExtension;

// Adapts CreateDirectoryTree to the std::wstring signature that the variant's folder-maker slot
// takes.
bool MakeFolder(const std::wstring& folder) { return Plinth::CreateDirectoryTree(folder.c_str()); }

// These are the program-specific pieces the shared core calls back into: the file-log rules, how
// to make the log folder, and how to read LastLogIdx.
const detail::FileLogVariant kProgramVariant = {
    kProgramFileLogRules,
    &MakeFolder,
    &ReadProgramLastLogIdx,
};

}  // namespace

CLogging::CLogging() noexcept : core_(kProgramVariant) {}

// Reset runs even when Uninitialize was never called, so whatever the core holds is released.
CLogging::~CLogging() { core_.Reset(); }

DWORD CLogging::Initialize(const wchar_t* group, HMODULE module, const wchar_t* host) {
    const MutexWait wait(core_.Mutex(), kMutexWaitMs);
    // A second Initialize fails and leaves the existing state untouched; Uninitialize must come
    // first.
    if (core_.initialised) return kErrorLogAlreadyInitialized;

    // The steps run in a lambda so that every early return reaches the single Reset below.
    const DWORD result = [&]() -> DWORD {
        // A null group or host is allowed and means none; only an empty string is refused.
        if ((group != nullptr && *group == L'\0') || (host != nullptr && *host == L'\0')) {
            return ERROR_INVALID_PARAMETER;
        }
        core_.hasGroup = group != nullptr;
        if (group != nullptr) core_.group = group;

        std::wstring directory, exeFile;
        // A null module names the process's executable; its file name is kept as exeName.
        if (!Plinth::SplitModulePath(nullptr, directory, exeFile)) return ERROR_OUTOFMEMORY;  // 14
        core_.exeName = exeFile;
        core_.logName = WithoutExtension(exeFile);
        std::wstring moduleFile;
        // When the module's path resolves, the log is named after the module instead. For example,
        // "helper.dll" gives "helper" while exeName stays the host's name.
        if (module != nullptr && Plinth::SplitModulePath(module, directory, moduleFile)) {
            core_.logName = WithoutExtension(moduleFile);
        }

        // The mutex is opened with logName, so the name must be final before this call.
        const DWORD mutexResult = core_.OpenMutex(core_.logName);
        if (mutexResult != ERROR_SUCCESS) return mutexResult;

        core_.hasHost = host != nullptr;
        if (host != nullptr) core_.host = host;

        const DWORD paths = core_.BuildPaths();
        if (paths != ERROR_SUCCESS) return paths;

        // Reading the configuration relies on logIni and commonIni, which BuildPaths has just set.
        ReadConfiguration();
        core_.processId = ::GetCurrentProcessId();
        core_.initialised = true;
        return ERROR_SUCCESS;
    }();
    // Reset clears the partial state (group, names, mutex), so a later Initialize starts fresh.
    if (result != ERROR_SUCCESS) core_.Reset();
    return result;
}

void CLogging::ReadConfiguration() {
    const bool hasLogIni = FileExists(core_.logIni);
    const bool hasCommonIni = FileExists(core_.commonIni);
    // When neither file exists, nothing is read and the core's current settings stay.
    if (!hasLogIni && !hasCommonIni) return;

    Plinth::CObfuscatedIniReader logIni, commonIni;
    // Load errors are ignored: a failed Load leaves that reader's table empty, so every ReadNumber
    // on it yields nothing.
    if (hasLogIni) (void)logIni.Load(core_.logIni);
    if (hasCommonIni) (void)commonIni.Load(core_.commonIni);

    // The callback picks the reader for each key: common=true reads the common ini, otherwise the
    // log's own; both look in kConfigSection.
    core_.TakeLogIniSettings(
        [&](bool common, const wchar_t* key) { return (common ? commonIni : logIni).ReadNumber(kConfigSection, key); });
}

DWORD CLogging::Uninitialize() {
    const MutexWait wait(core_.Mutex(), kMutexWaitMs);
    if (!core_.initialised) return kErrorLogNotInitialized;
    core_.Reset();
    refCount_ = 0;
    return ERROR_SUCCESS;
}

DWORD CLogging::EnsureStarted(DWORD, const wchar_t*, const wchar_t*) { return ERROR_SUCCESS; }
void CLogging::GetLogName(std::wstring&) {}
void CLogging::GetGroup(std::wstring&) {}
void CLogging::SetEnabled(bool enabled) { core_.enabled = enabled; }
bool CLogging::IsEnabled() { return core_.enabled; }
// Levels compare numerically: with severity 3, levels 3 and above pass and level 2 does not.
bool CLogging::IsLevelEnabled(DWORD level) { return level >= core_.severity; }
void CLogging::SetMaxEntries(DWORD count) { core_.SetMaxEntries(count); }
DWORD CLogging::GetMaxEntries() { return core_.maxEntries; }
void CLogging::SetMaxSize(DWORD bytes) { core_.SetMaxSize(bytes); }
DWORD CLogging::GetMaxSize() { return core_.maxSize; }
void CLogging::SetSeverity(DWORD level) { core_.severity = ClampSeverity(level); }
DWORD CLogging::GetSeverity() { return core_.severity; }
ULONG CLogging::AddRef() { return ++refCount_; }

ULONG CLogging::Release() {
    const ULONG remaining = --refCount_;
    // The object deletes itself, so it must be heap-allocated and must not be touched after the
    // last Release.
    if (remaining == 0) delete this;
    return remaining;
}

DWORD CLogging::LogText(const wchar_t* file, const wchar_t* function, int line, DWORD level, const wchar_t* text) {
    return core_.WriteRecord(file, function, line, level, text);
}

DWORD CLogging::FormatAndWrite(DWORD level, const wchar_t* file, const wchar_t* function, int line,
                               const wchar_t* format, va_list arguments) {
    if (format == nullptr) return ERROR_INVALID_PARAMETER;
    // The text is formatted into a fixed stack buffer of kRecordTextChars wide characters before
    // it is written.
    wchar_t buffer[kRecordTextChars];
    FormatRecordText(buffer, format, arguments);
    return LogText(file, function, line, level, buffer);
}

DWORD CLogging::LogFormat(DWORD level, const wchar_t* file, const wchar_t* function, int line,
                          const wchar_t* format, ...) {
    // A disabled log, or a level below the severity, returns success without any formatting.
    if (!core_.enabled || level < core_.severity) return ERROR_SUCCESS;
    va_list arguments;
    va_start(arguments, format);
    const DWORD result = FormatAndWrite(level, file, function, line, format, arguments);
    va_end(arguments);
    return result;
}

// Each expansion defines one fixed-level entry point that forwards its variadic arguments to
// FormatAndWrite with that level.
#define NV_FIXED_LEVEL(name, level)                                                                      \
    DWORD CLogging::name(const wchar_t* file, const wchar_t* function, int line, const wchar_t* format, ...) { \
        va_list arguments;                                                                               \
        va_start(arguments, format);                                                                     \
        const DWORD result = FormatAndWrite(level, file, function, line, format, arguments);             \
        va_end(arguments);                                                                               \
        return result;                                                                                   \
    }
NV_FIXED_LEVEL(LogNormal, kLevelNormal)
NV_FIXED_LEVEL(LogError, kLevelError)
NV_FIXED_LEVEL(LogWarning, kLevelWarning)
NV_FIXED_LEVEL(LogCritical, kLevelCritical)
NV_FIXED_LEVEL(LogInformation, kLevelInformation)
#undef NV_FIXED_LEVEL

DWORD CLogging::GetCommonAppDataFolder(wchar_t* buffer, DWORD capacity) {
    std::wstring folder;
    // The size must be below capacity to leave room for the terminator. For example, a
    // 20-character folder needs a capacity of at least 21.
    if (buffer == nullptr || GetCommonAppDataPath(folder) != ERROR_SUCCESS || folder.size() >= capacity) {
        return ERROR_INVALID_PARAMETER;
    }
    // The copy includes the terminating null.
    std::wmemcpy(buffer, folder.c_str(), folder.size() + 1);
    return ERROR_SUCCESS;
}

}  // namespace ETWLogging
