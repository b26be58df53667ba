#include "instructl/commands.h"

#include "instructl/log_config_report.h"
#include "logging/file_log_core.h"
#include "logging/file_log_layout.h"
#include "logging/ini_reader.h"
#include "platform/directory.h"
#include "platform/last_error.h"

namespace instructl {

namespace {

// A temporary file deleted on destruction unless kept.
class TemporaryFile {
public:
    explicit TemporaryFile(std::wstring path) : path_(std::move(path)) {}
    ~TemporaryFile() {
        if (!path_.empty()) ::DeleteFileW(path_.c_str());
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    const std::wstring& Path() const { return path_; }
    void Keep() { path_.clear(); }

private:
    std::wstring path_;
};

StoredSettings ReadStoredSettings(const std::wstring& path) {
    StoredSettings stored{};
    Plinth::CObfuscatedIniReader reader;
    if (reader.Load(path) != ERROR_SUCCESS) return stored;
    for (size_t i = 0; i < kLogSettings.size(); ++i) {
        const std::wstring key = LogSettingName(kLogSettings[i]);
        if (const std::optional<DWORD> value = reader.ReadNumber(ETWLogging::kLogIniSection, key)) {
            stored[i] = {StoredSetting::State::Held, *value};
        } else if (reader.Find(ETWLogging::kLogIniSection, key) != nullptr ||
                   reader.Find(ETWLogging::kLogIniSection, L"_" + key) != nullptr) {
            stored[i].state = StoredSetting::State::Damaged;
        }
    }
    return stored;
}

// Writes every change into a copy of the file and puts the copy in its
// place, so that the file holds either all the changes or none.
DWORD WriteChanges(const std::wstring& folder, const std::wstring& iniPath,
                   const std::vector<LogSettingChange>& changes, std::wstring& failedStep) {
    failedStep = L"cannot create " + folder;
    DWORD folderResult = ERROR_SUCCESS;
    if (!Plinth::CreateDirectoryTree(folder.c_str(), &folderResult)) return folderResult;

    wchar_t tempPath[MAX_PATH];
    failedStep = L"cannot create a temporary file in " + folder;
    if (::GetTempFileNameW(folder.c_str(), L"ini", 0, tempPath) == 0) return Plinth::LastErrorOr(ERROR_CANNOT_MAKE);
    TemporaryFile temporary(tempPath);
    if (::GetFileAttributesW(iniPath.c_str()) != INVALID_FILE_ATTRIBUTES) {
        failedStep = L"cannot copy " + iniPath;
        if (!::CopyFileW(iniPath.c_str(), temporary.Path().c_str(), FALSE)) return Plinth::LastErrorOr(ERROR_WRITE_FAULT);
    }
    failedStep = L"cannot write " + temporary.Path();
    for (const LogSettingChange& change : changes) {
        const DWORD result = Plinth::CObfuscatedIniReader::WriteNumber(
            temporary.Path(), ETWLogging::kLogIniSection, LogSettingName(change.setting), change.value);
        if (result != ERROR_SUCCESS) return result;
    }
    failedStep = L"cannot replace " + iniPath;
    if (!::MoveFileExW(temporary.Path().c_str(), iniPath.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return Plinth::LastErrorOr(ERROR_WRITE_FAULT);
    }
    temporary.Keep();
    return ERROR_SUCCESS;
}

}  // namespace

Outcome RunLogConfig(const Command& command) {
    std::wstring root;
    if (const DWORD result = ETWLogging::GetLogRoot(root); result != ERROR_SUCCESS) {
        return Outcome::Win32Failure(L"cannot find the log root", result);
    }
    const bool common = command.log.kind == LogKind::Common;
    const std::wstring folder = common ? root.substr(0, root.size() - 1) : root + command.log.relative;
    const std::wstring commonIniPath = root + ETWLogging::kLogIniName;
    const std::wstring iniPath = common ? commonIniPath : folder + L"\\" + ETWLogging::kLogIniName;

    if (!command.changes.empty()) {
        // The log rewrites its own log.ini (LastLogIdx, repairs) under its
        // mutex; the common file has no single owner.
        Plinth::UniqueHandle mutex;
        if (!common) {
            const std::wstring name = command.log.logName + ETWLogging::detail::kMutexSuffix;
            mutex.Reset(::CreateMutexW(nullptr, FALSE, name.c_str()));
            if (!mutex) return Outcome::Win32Failure(L"cannot open the log's mutex " + name, Plinth::LastErrorOr(ERROR_INVALID_HANDLE));
        }
        const ETWLogging::detail::MutexWait wait(mutex.Get(), ETWLogging::detail::kMutexWaitMs);
        if (wait.result() != ERROR_SUCCESS) return Outcome::Win32Failure(L"cannot take the log's mutex", wait.result());
        std::wstring failedStep;
        const DWORD result = WriteChanges(folder, iniPath, command.changes, failedStep);
        if (result != ERROR_SUCCESS) return Outcome::Win32Failure(failedStep, result);
    }

    const StoredSettings logIni = common ? StoredSettings{} : ReadStoredSettings(iniPath);
    const StoredSettings commonIni = ReadStoredSettings(commonIniPath);
    return Outcome::Success(FormatLogConfigReport(command.log, iniPath, commonIniPath, logIni, commonIni));
}

}  // namespace instructl
