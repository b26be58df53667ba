#include "instructl/commands.h"

#include "instructl/log_config_report.h"
#include "instructl/log_files.h"
#include "instructl/log_paths.h"
#include "instructl/log_rotation.h"
#include "logging/file_log_core.h"
#include "logging/file_log_layout.h"
#include "logging/ini_reader.h"
#include "platform/directory.h"
#include "platform/last_error.h"
#include "platform/unique_resource.h"

#include <algorithm>

namespace instructl {

namespace {

// A temporary file in the log's folder, created afresh (never one that was
// there) and deleted on destruction unless kept.
class TemporaryFile {
public:
    TemporaryFile() = default;
    ~TemporaryFile() {
        if (!path_.empty()) ::DeleteFileW(path_.c_str());
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    // Creates a file named TemporaryIniName in `folder`. 0, or the system
    // error (ERROR_FILE_EXISTS (80) when every name is taken).
    [[nodiscard]] DWORD Create(const std::wstring& folder) {
        const unsigned start = ::GetTickCount() ^ ::GetCurrentProcessId();
        for (unsigned attempt = 0; attempt <= 0xFFFF; ++attempt) {
            const std::wstring path = folder + L"\\" + TemporaryIniName(start + attempt);
            const Plinth::UniqueFile file(
                ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
            if (file) {
                path_ = path;
                return ERROR_SUCCESS;
            }
            const DWORD error = Plinth::LastErrorOr(ERROR_CANNOT_MAKE);
            if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return error;
        }
        return ERROR_FILE_EXISTS;
    }
    const std::wstring& Path() const { return path_; }
    void Keep() { path_.clear(); }

private:
    std::wstring path_;
};

// True when `folder` holds the log named `logName`: its log.ini or one of
// its rotation files.
bool HoldsLog(const std::wstring& folder, const std::wstring& logName) {
    const DWORD attributes = ::GetFileAttributesW((folder + L"\\" + ETWLogging::kLogIniName).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return true;
    std::vector<FoundLogFile> found;
    if (FindRotationFiles(folder, logName, found) != ERROR_SUCCESS) return false;
    return std::any_of(found.begin(), found.end(), [](const FoundLogFile& file) { return !file.isFolder; });
}

StoredSettings ReadStoredSettings(const std::wstring& path) {
    StoredSettings stored{};
    Plinth::CObfuscatedIniReader reader;
    if (reader.Load(path) != ERROR_SUCCESS) return stored;
    for (size_t i = 0; i < kLogIniSettings.size(); ++i) {
        const std::wstring key = LogIniSettingName(kLogIniSettings[i]);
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

    failedStep = L"cannot create a temporary file in " + folder;
    TemporaryFile temporary;
    if (const DWORD result = temporary.Create(folder); result != ERROR_SUCCESS) return result;
    if (::GetFileAttributesW(iniPath.c_str()) != INVALID_FILE_ATTRIBUTES) {
        failedStep = L"cannot copy " + iniPath;
        if (!::CopyFileW(iniPath.c_str(), temporary.Path().c_str(), FALSE)) return Plinth::LastErrorOr(ERROR_WRITE_FAULT);
    }
    failedStep = L"cannot write " + temporary.Path();
    for (const LogSettingChange& change : changes) {
        const DWORD result = Plinth::CObfuscatedIniReader::WriteNumber(temporary.Path(), ETWLogging::kLogIniSection,
                                                                       LogIniSettingName(change.setting), change.value);
        if (result != ERROR_SUCCESS) return result;
    }
    failedStep = L"cannot replace " + iniPath;
    // An existing file is replaced so that it keeps its own access list: the
    // copy inherits the folder's, which for the common log.ini in the log
    // root would let every user change every log's settings.
    const bool replaced = ::GetFileAttributesW(iniPath.c_str()) != INVALID_FILE_ATTRIBUTES &&
                          ::ReplaceFileW(iniPath.c_str(), temporary.Path().c_str(), nullptr,
                                         REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr);
    if (!replaced &&
        !::MoveFileExW(temporary.Path().c_str(), iniPath.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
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
    if (!common) {
        if (const std::wstring refusal = LogPathRefusal(folder, command.log.logName); !refusal.empty()) {
            return Outcome::BadInput(L"log-config: " + refusal);
        }
        // A misspelt name would otherwise get a folder and a log.ini that no
        // log ever reads.
        if (!IsSuiteLog(command.log) && !HoldsLog(folder, command.log.logName)) {
            return Outcome::BadInput(L"log-config: no log '" + command.log.relative + L"' in " + root +
                                     L" (the suite's logs: " + kProgramLogFolder + L", " + kLibraryLogFolder +
                                     L", common; another log once it has written its files)");
        }
    }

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
    return Outcome::Success(command.json
                                ? FormatLogConfigJson(command.log, iniPath, commonIniPath, logIni, commonIni)
                                : FormatLogConfigReport(command.log, iniPath, commonIniPath, logIni, commonIni));
}

}  // namespace instructl
