#pragma once
// What the program's file log (CLogging) and the library's (CNvFileLog) have
// in common: paths, the named mutex, rotation and the writing of one record.
// Each owner plugs in its own limits, folder creation and log.ini access.
#include "logging/file_log_layout.h"
#include "logging/log_ini_settings.h"
#include "logging/log_line.h"
#include "platform/unique_resource.h"

#include <atomic>
#include <functional>
#include <optional>
#include <string>

namespace ETWLogging::detail {

struct FileLogVariant {
    FileLogRules rules;
    // Makes sure `folder` exists, creating missing levels; true when it does.
    bool (*makeFolder)(const std::wstring& folder);
    // LastLogIdx of `logIni`; nothing when the file or the value is missing.
    std::optional<DWORD> (*readLastLogIdx)(const std::wstring& logIni);
};

constexpr DWORD kMutexWaitMs = 7000;
// The wait for a record after the previous one timed out.
constexpr DWORD kStuckMutexWaitMs = 100;
constexpr DWORD kDisabledSeverity = 10000;
constexpr const wchar_t* kConfigSection = kLogIniSection;
constexpr wchar_t kMutexSuffix[] = L"_BEF7F93D59AC7993C4462A529A4460FB";

// The size query of an opened log file. Tests replace it to let another
// writer append between the measurement and the write.
using FileSizeQueryFn = decltype(&::GetFileSizeEx);
[[nodiscard]] FileSizeQueryFn& LogFileSizeQuery() noexcept;

// "<folder>\<logName>[_<host>]<index, at least 3 digits>.log"
[[nodiscard]] std::wstring LogFilePath(const std::wstring& folder, const std::wstring& logName,
                                       const std::wstring* host, DWORD index);

// True when anything (file or folder) is at `path`.
[[nodiscard]] bool FileExists(const std::wstring& path);

// `name` up to its last dot; all of it when it has none.
[[nodiscard]] std::wstring WithoutExtension(const std::wstring& name);

// Owns the named mutex for one scope. A wait that runs out leaves it not
// held; `result` says which.
class MutexWait {
public:
    MutexWait(HANDLE mutex, DWORD timeoutMs) noexcept;
    ~MutexWait();
    MutexWait(const MutexWait&) = delete;
    MutexWait& operator=(const MutexWait&) = delete;
    // 0 when held (also after the previous owner died), 0 when there is no
    // mutex, ERROR_TIMEOUT when the wait ran out, else the system error.
    [[nodiscard]] DWORD result() const noexcept { return result_; }

private:
    HANDLE mutex_;
    bool held_ = false;
    DWORD result_ = ERROR_SUCCESS;
};

class FileLogCore {
public:
    explicit FileLogCore(const FileLogVariant& variant) noexcept;

    // Settings back to their defaults, strings and paths freed, file closed;
    // the mutex stays.
    void Reset() noexcept;

    [[nodiscard]] DWORD OpenMutex(const std::wstring& logName);
    // root, folder, logIni, commonIni from CommonAppData, group and logName.
    [[nodiscard]] DWORD BuildPaths();

    void SetMaxSize(DWORD bytes) noexcept;
    void SetMaxEntries(DWORD count) noexcept;

    // The value the log holds for `setting`.
    [[nodiscard]] DWORD Setting(LogIniSetting setting) const noexcept;
    // What the log finds for `key` in one of its log.ini files (`common`:
    // the one at the log root); nothing when absent or unreadable.
    using LogIniRead = std::function<std::optional<DWORD>(bool common, const wchar_t* key)>;
    // Takes every log.ini setting as the log's rules settle it from its two
    // files, writing the log's replacement over each value it refuses.
    void TakeLogIniSettings(const LogIniRead& read);

    // Folder-ready test: runs the real test once, then answers the same;
    // a failure switches the log off for good.
    [[nodiscard]] bool FolderReady();

    // Writes one finished record under the mutex (no threshold test).
    [[nodiscard]] DWORD WriteRecord(const wchar_t* file, const wchar_t* function, int line, DWORD level,
                                    const wchar_t* text);

    [[nodiscard]] HANDLE Mutex() const noexcept { return mutex_.Get(); }

    // State, read and set by the owning class.
    bool initialised = false;
    bool enabled = true;
    bool hasGroup = false;
    bool hasHost = false;
    std::wstring group;
    std::wstring logName;
    std::wstring exeName;  // shown in the executable piece
    std::wstring host;
    std::wstring root;
    std::wstring folder;
    std::wstring logIni;
    std::wstring commonIni;
    DWORD processId = 0;
    DWORD maxSize;
    DWORD maxEntries;
    DWORD severity = 3;
    DWORD options = kDefaultOptions;

private:
    enum class FolderState { Unchecked, Ready, Failed };

    [[nodiscard]] DWORD OpenFileForRecord();

    FileLogVariant variant_;
    FolderState folderState_ = FolderState::Unchecked;
    Plinth::UniqueHandle mutex_;
    Plinth::UniqueFile file_;
    std::atomic<bool> mutexStuck_{false};  // the last record's wait ran out
    // LastLogIdx as last read or written by this process. Rotation by any
    // process leaves the file at the old index full, so while that file is
    // present and not full the index in log.ini is still this one; it is read
    // again whenever the file is full or the index is out of range.
    std::optional<DWORD> knownIndex_;
    std::wstring line_;      // reused from record to record
    std::wstring filePath_;  // likewise
    // The size of the file opened for the record, as measured when it was
    // opened: where a record the volume could not hold whole is cut back to.
    LONGLONG recordStart_ = 0;
};

}  // namespace ETWLogging::detail
