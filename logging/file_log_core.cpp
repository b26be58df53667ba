#include "logging/file_log_core.h"

#include "logging/ini_reader.h"
#include "logging/log_level.h"
#include "logging/log_line.h"
#include "platform/last_error.h"

namespace ETWLogging::detail {

namespace {

using Plinth::LastErrorOr;

constexpr BYTE kByteOrderMark[2] = {0xFF, 0xFE};

void AppendIndex(DWORD index, std::wstring& out) {
    wchar_t digits[16];
    size_t count = 0;
    do {
        digits[count++] = static_cast<wchar_t>(L'0' + index % 10);
        index /= 10;
    } while (index != 0);
    for (size_t i = count; i < 3; ++i) out.push_back(L'0');
    while (count > 0) out.push_back(digits[--count]);
}

void BuildLogFilePath(const std::wstring& folder, const std::wstring& logName, const std::wstring* host,
                      DWORD index, std::wstring& out) {
    out.assign(folder);
    out.push_back(L'\\');
    out.append(logName);
    if (host != nullptr) {
        out.push_back(L'_');
        out.append(*host);
    }
    AppendIndex(index, out);
    out.append(L".log");
}

// Opened for appending: every write lands at the end of the file, also
// when a writer of another logon session (whose mutex is another object)
// wrote since the size was measured.
HANDLE OpenLogForAppend(const std::wstring& path) {
    return ::CreateFileW(path.c_str(), GENERIC_READ | FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_ATTRIBUTE_ARCHIVE, nullptr);
}

// Takes the part of a record that landed before the volume ran out back out
// of the file, so that the log keeps only whole lines. The append handle
// cannot shorten a file; a write handle opened for it can. A writer of
// another session may have appended in between (it holds another mutex);
// on a volume this full its record has most likely failed as well.
void CutBackTo(const std::wstring& path, LONGLONG size) {
    const Plinth::UniqueFile file(::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    LARGE_INTEGER current{};
    if (!file || !::GetFileSizeEx(file.Get(), &current) || current.QuadPart <= size) return;
    LARGE_INTEGER end{};
    end.QuadPart = size;
    if (::SetFilePointerEx(file.Get(), end, nullptr, FILE_BEGIN)) (void)::SetEndOfFile(file.Get());
}

// Creates or truncates the file at `path` to its byte-order mark alone.
DWORD StartLogFile(const std::wstring& path) {
    const Plinth::UniqueFile file(::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                                nullptr, CREATE_ALWAYS,
                                                FILE_ATTRIBUTE_NORMAL | FILE_ATTRIBUTE_ARCHIVE, nullptr));
    if (!file) return LastErrorOr(ERROR_OPEN_FAILED);
    DWORD written = 0;
    if (!::WriteFile(file.Get(), kByteOrderMark, sizeof(kByteOrderMark), &written, nullptr))
        return LastErrorOr(ERROR_WRITE_FAULT);
    return ERROR_SUCCESS;
}

}  // namespace

std::wstring LogFilePath(const std::wstring& folder, const std::wstring& logName, const std::wstring* host,
                         DWORD index) {
    std::wstring path;
    BuildLogFilePath(folder, logName, host, index, path);
    return path;
}

bool FileExists(const std::wstring& path) { return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::wstring WithoutExtension(const std::wstring& name) {
    const size_t dot = name.rfind(L'.');
    return dot == std::wstring::npos ? name : name.substr(0, dot);
}

FileSizeQueryFn& LogFileSizeQuery() noexcept {
    static FileSizeQueryFn query = &::GetFileSizeEx;
    return query;
}

MutexWait::MutexWait(HANDLE mutex, DWORD timeoutMs) noexcept : mutex_(mutex) {
    if (mutex_ == nullptr) return;
    switch (::WaitForSingleObject(mutex_, timeoutMs)) {
        case WAIT_OBJECT_0:
        case WAIT_ABANDONED:  // the previous owner died; the log itself is intact
            held_ = true;
            break;
        case WAIT_TIMEOUT:
            result_ = ERROR_TIMEOUT;
            break;
        default:
            result_ = LastErrorOr(ERROR_INVALID_HANDLE);
            break;
    }
}

MutexWait::~MutexWait() {
    if (held_) ::ReleaseMutex(mutex_);
}

FileLogCore::FileLogCore(const FileLogVariant& variant) noexcept
    : maxSize(variant.rules.limits.defaultSize), maxEntries(variant.rules.limits.defaultEntries), variant_(variant) {}

void FileLogCore::Reset() noexcept {
    initialised = false;
    enabled = true;
    hasGroup = hasHost = false;
    group.clear();
    logName.clear();
    exeName.clear();
    host.clear();
    root.clear();
    folder.clear();
    logIni.clear();
    commonIni.clear();
    processId = 0;
    maxSize = variant_.rules.limits.defaultSize;
    maxEntries = variant_.rules.limits.defaultEntries;
    severity = 3;
    options = kDefaultOptions;
    folderState_ = FolderState::Unchecked;
    knownIndex_.reset();
    file_.Reset();
}

DWORD FileLogCore::OpenMutex(const std::wstring& name) {
    if (mutex_) return ERROR_SUCCESS;
    const std::wstring mutexName = name + kMutexSuffix;
    mutex_.Reset(::CreateMutexW(nullptr, FALSE, mutexName.c_str()));
    return mutex_ ? ERROR_SUCCESS : LastErrorOr(ERROR_INVALID_HANDLE);
}

DWORD FileLogCore::BuildPaths() {
    if (GetLogRoot(root) != ERROR_SUCCESS) return ERROR_INVALID_PARAMETER;
    folder = hasGroup ? root + group + L"\\" + logName : root + logName;
    logIni = folder + L"\\" + kLogIniName;
    commonIni = root + kLogIniName;
    return ERROR_SUCCESS;
}

void FileLogCore::SetMaxSize(DWORD bytes) noexcept {
    const FileLogLimits& l = variant_.rules.limits;
    maxSize = bytes < l.minSize ? l.minSize : (bytes > l.maxSize ? l.maxSize : bytes);
}

void FileLogCore::SetMaxEntries(DWORD count) noexcept {
    const FileLogLimits& l = variant_.rules.limits;
    maxEntries = count < l.minEntries ? l.minEntries : (count > l.maxEntries ? l.maxEntries : count);
}

DWORD FileLogCore::Setting(LogIniSetting setting) const noexcept {
    switch (setting) {
        case LogIniSetting::Enable: return enabled ? 1 : 0;
        case LogIniSetting::MaxSize: return maxSize;
        case LogIniSetting::MaxEntries: return maxEntries;
        case LogIniSetting::Severity: return severity;
        case LogIniSetting::Options: return options;
    }
    return 0;
}

void FileLogCore::TakeLogIniSettings(const LogIniRead& read) {
    for (const LogIniSetting setting : kLogIniSettings) {
        const wchar_t* key = LogIniSettingName(setting);
        const LogIniResolution resolved =
            ResolveLogIniSetting(variant_.rules, setting, Setting(setting), read(false, key), read(true, key));
        // A replacement that cannot be written only means the next start
        // finds the refused value again.
        if (resolved.rewriteCommonIni)
            (void)Plinth::CObfuscatedIniReader::WriteNumber(commonIni, kConfigSection, key, *resolved.rewriteCommonIni);
        if (resolved.rewriteLogIni)
            (void)Plinth::CObfuscatedIniReader::WriteNumber(logIni, kConfigSection, key, *resolved.rewriteLogIni);
        switch (setting) {
            case LogIniSetting::Enable: enabled = resolved.value != 0; break;
            case LogIniSetting::MaxSize: SetMaxSize(resolved.value); break;
            case LogIniSetting::MaxEntries: SetMaxEntries(resolved.value); break;
            case LogIniSetting::Severity: severity = resolved.value; break;
            case LogIniSetting::Options: options = resolved.value; break;
        }
    }
}

bool FileLogCore::FolderReady() {
    if (folderState_ == FolderState::Unchecked) {
        if (variant_.makeFolder != nullptr && variant_.makeFolder(folder)) {
            folderState_ = FolderState::Ready;
        } else {
            // Without a folder nothing can ever be written: stay quiet from now on.
            folderState_ = FolderState::Failed;
            enabled = false;
            severity = kDisabledSeverity;
        }
    }
    return folderState_ == FolderState::Ready;
}

DWORD FileLogCore::OpenFileForRecord() {
    if (folder.empty() || logName.empty() || (hasHost && host.empty())) return ERROR_INVALID_PARAMETER;
    if (file_) return ERROR_ALREADY_EXISTS;
    const std::wstring* hostPart = hasHost ? &host : nullptr;

    bool fromCache = knownIndex_.has_value();
    DWORD index = fromCache ? *knownIndex_ : 0;
    if (!fromCache && variant_.readLastLogIdx != nullptr) index = variant_.readLastLogIdx(logIni).value_or(0);

    DWORD target = 0;
    bool rotate = true;
    while (index < maxEntries) {
        BuildLogFilePath(folder, logName, hostPart, index, filePath_);
        // One open tells, through the size, whether the file is new, usable
        // or full.
        file_.Reset(OpenLogForAppend(filePath_));
        if (!file_) return LastErrorOr(ERROR_OPEN_FAILED);
        LARGE_INTEGER size{};
        if (!LogFileSizeQuery()(file_.Get(), &size)) {
            const DWORD error = LastErrorOr(ERROR_READ_FAULT);
            file_.Reset();
            return error;
        }
        if (size.QuadPart < static_cast<LONGLONG>(sizeof(kByteOrderMark))) {
            // New, or left without its byte-order mark (a write that failed
            // on a full disk): started afresh, without moving LastLogIdx.
            file_.Reset();
            target = index;
            rotate = false;
            break;
        }
        if (static_cast<DWORD>(size.LowPart) < maxSize && size.HighPart == 0) {
            knownIndex_ = index;
            recordStart_ = size.QuadPart;
            return ERROR_SUCCESS;
        }
        file_.Reset();
        if (fromCache && variant_.readLastLogIdx != nullptr) {
            // Full: maybe another process has moved on already.
            fromCache = false;
            const DWORD current = variant_.readLastLogIdx(logIni).value_or(0);
            if (current != index) {
                index = current;
                continue;
            }
        }
        target = index + 1 < maxEntries ? index + 1 : 0;
        break;
    }

    BuildLogFilePath(folder, logName, hostPart, target, filePath_);
    const DWORD started = StartLogFile(filePath_);
    if (started != ERROR_SUCCESS) return started;
    file_.Reset(OpenLogForAppend(filePath_));
    if (!file_) return LastErrorOr(ERROR_OPEN_FAILED);
    knownIndex_ = target;
    recordStart_ = static_cast<LONGLONG>(sizeof(kByteOrderMark));
    if (rotate) {
        // Other processes learn of the rotation from here; a failed write only
        // means the next record looks at the old index again.
        (void)Plinth::CObfuscatedIniReader::WriteNumber(logIni, kConfigSection, L"LastLogIdx", target);
    }
    return ERROR_SUCCESS;
}

DWORD FileLogCore::WriteRecord(const wchar_t* file, const wchar_t* function, int line, DWORD level,
                               const wchar_t* text) {
    // A writer stuck while holding the mutex would cost every record the
    // whole wait: after one time-out, the next records wait only briefly
    // until the mutex is had again.
    const MutexWait wait(mutex_.Get(), mutexStuck_.load() ? kStuckMutexWaitMs : kMutexWaitMs);
    mutexStuck_.store(wait.result() == ERROR_TIMEOUT);
    // A record written without the mutex could interleave with another
    // process's record or rotation, so a wait that runs out drops it.
    if (wait.result() != ERROR_SUCCESS) return wait.result();

    if (!FolderReady() || text == nullptr || *text == L'\0') return ERROR_INVALID_PARAMETER;
    // A level outside the scale is refused before the file is touched, so it
    // neither creates a file nor starts the next one in the rotation.
    if (LevelName(level) == nullptr) return ERROR_INVALID_PARAMETER;

    DWORD result = OpenFileForRecord();
    if (result != ERROR_SUCCESS && result != ERROR_ALREADY_EXISTS) return result;

    LogLineFields fields;
    fields.options = options;
    fields.exeName = exeName.c_str();
    fields.processId = processId;
    fields.threadId = ::GetCurrentThreadId();
    fields.file = file;
    fields.function = function;
    fields.line = line;
    fields.level = level;
    ::GetLocalTime(&fields.time);
    fields.text = text;
    const DWORD composed = ComposeLogLine(fields, line_);
    if (composed != ERROR_SUCCESS) {
        file_.Reset();
        return composed;
    }

    const DWORD bytes = static_cast<DWORD>(line_.size() * sizeof(wchar_t));
    DWORD written = 0;
    const BOOL wrote = ::WriteFile(file_.Get(), line_.data(), bytes, &written, nullptr);
    if (!wrote || written != bytes) {
        // A full volume takes what fits of a record: the rest of the line is
        // dropped with it, never left for the next record to run on from.
        result = wrote ? ERROR_DISK_FULL : LastErrorOr(ERROR_WRITE_FAULT);
        file_.Reset();
        CutBackTo(filePath_, recordStart_);
        return result;
    }
    if ((options & kOptionDebugOutput) && !line_.empty()) ::OutputDebugStringW(line_.c_str());
    file_.Reset();
    return result;
}

}  // namespace ETWLogging::detail
