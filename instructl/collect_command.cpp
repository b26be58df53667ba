/*
 * Gathers a diagnostic snapshot into a fresh folder: status as JSON, installed versions, the
 * scheduled task's report and XML, and the log root's log.ini and rotation files. Every write,
 * copy and folder creation reports to Collection through Note, which keeps a list of what was
 * written and a summary of what failed; one failure never stops the rest.
 */
#include "instructl/commands.h"

#include "instructl/console_output.h"
#include "instructl/file_bytes.h"
#include "instructl/installed_versions.h"
#include "instructl/log_files.h"
#include "instructl/log_paths.h"
#include "instructl/log_rotation.h"
#include "instructl/next_run.h"
#include "instructl/scheduled_task.h"
#include "instructl/scheduled_task_definition.h"
#include "instructl/task_report.h"
#include "logging/file_log_core.h"
#include "logging/file_log_layout.h"
#include "platform/last_error.h"
#include "platform/module_identity.h"
#include "platform/system_message.h"
#include "platform/unique_resource.h"

namespace instructl {

namespace {

// What went into the folder, and what could not.
class Collection {
public:
    explicit Collection(std::wstring folder) : folder_(std::move(folder)) {}

    void Write(const std::wstring& relative, const std::string& bytes) {
        Note(relative, WriteNewFile(folder_ + L"\\" + relative, bytes));
    }
    void WriteText(const std::wstring& relative, const std::wstring& text) { Write(relative, ToUtf8Replacing(text)); }

    // Creates the folders of `relative` below the collection, one level at a time.
    bool MakeFolders(const std::wstring& relative) {
        // For logs\a this makes logs and then logs\a; a level that already exists is passed over,
        // and the first level that cannot be made is noted and ends the walk.
        for (size_t end = relative.find(L'\\');; end = relative.find(L'\\', end + 1)) {
            const std::wstring level = folder_ + L"\\" + relative.substr(0, end);
            if (!::CreateDirectoryW(level.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS) {
                Note(relative.substr(0, end), Plinth::LastErrorOr(ERROR_CANNOT_MAKE));
                return false;
            }
            if (end == std::wstring::npos) return true;
        }
    }

    void Copy(const std::wstring& source, const std::wstring& relative) {
        std::string bytes;
        const DWORD read = ReadSharedFile(source, bytes);
        // A source that cannot be read is noted with its path and nothing is written for it.
        if (read != ERROR_SUCCESS) return Note(relative + L" (from " + source + L")", read);
        Write(relative, bytes);
    }

    void Note(const std::wstring& relative, DWORD result) {
        if (result == ERROR_SUCCESS) {
            written_ += L"  " + relative + L"\n";
        } else {
            // Failures are joined on one line with "; " so that they fit the single error message
            // Result builds, while successes go one per line.
            failed_ += (failed_.empty() ? L"" : L"; ") + relative + L": error " + std::to_wstring(result);
        }
    }

    Outcome Result() const {
        Outcome outcome = Outcome::Success(L"collected into " + folder_ + L":\n" + written_);
        if (!failed_.empty()) {
            const Outcome failure = Outcome::Failure(L"not all collected into " + folder_ + L": " + failed_);
            // Only exit code and error come from the failure, so the written list still appears in
            // the output.
            outcome.exitCode = failure.exitCode;
            outcome.error = failure.error;
        }
        return outcome;
    }

private:
    std::wstring folder_;
    std::wstring written_;
    std::wstring failed_;
};

// A log's log.ini and every rotation file, below "logs\" as below the log root.
void CollectLog(Collection& collection, const std::wstring& root, const std::wstring& relative,
                const std::wstring& logName) {
    const std::wstring source = root + relative;
    const std::wstring target = L"logs\\" + relative;
    const DWORD attributes = ::GetFileAttributesW(source.c_str());
    // A log folder that does not exist is skipped without a note, so an absent log does not fail
    // the collection.
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return;
    if (!collection.MakeFolders(target)) return;
    if (::GetFileAttributesW((source + L"\\" + ETWLogging::kLogIniName).c_str()) != INVALID_FILE_ATTRIBUTES)
        collection.Copy(source + L"\\" + ETWLogging::kLogIniName, target + L"\\" + ETWLogging::kLogIniName);
    std::vector<FoundLogFile> found;
    // If the rotation files cannot be listed, the log keeps only its log.ini.
    if (FindRotationFiles(source, logName, found) != ERROR_SUCCESS) return;
    for (const FoundLogFile& file : found) {
        if (!file.isFolder) collection.Copy(source + L"\\" + file.name, target + L"\\" + file.name);
    }
}

void CollectTask(Collection& collection) {
    // The task is read through COM; problems with COM or the scheduler are written into task.txt
    // as text instead of being noted as failures.
    Plinth::ComInitScope com(COINIT_MULTITHREADED);
    if (FAILED(com.Result()))
        return collection.WriteText(L"task.txt", L"COM: error " + Plinth::HexHresult(com.Result()) + L"\n");
    AllowTaskSchedulerImpersonation();
    TaskScheduler scheduler;
    std::optional<RegisteredTaskView> view;
    HRESULT hr = scheduler.Connect();
    if (SUCCEEDED(hr)) hr = scheduler.Read(kTaskPath, view);
    if (FAILED(hr)) {
        return collection.WriteText(L"task.txt", std::wstring(L"cannot read the task ") + kTaskPath + L": error " +
                                                     Plinth::HexHresult(hr) + L"\n");
    }
    if (!view) return collection.WriteText(L"task.txt", std::wstring(L"no task ") + kTaskPath + L"\n");
    collection.WriteText(L"task.txt", FormatTaskReport(*view));
    // task.xml is written only when the task's XML could be read.
    if (view->xml.value) collection.WriteText(L"task.xml", *view->xml.value);
}

}  // namespace

Outcome RunCollect(const Command& command) {
    // The first call returns the buffer size with its terminator; the second returns the length
    // without it, so any result not below the size means the call failed or the path changed.
    const DWORD length = ::GetFullPathNameW(command.folder.c_str(), 0, nullptr, nullptr);
    std::wstring folder(length, L'\0');
    if (length == 0 || ::GetFullPathNameW(command.folder.c_str(), length, folder.data(), nullptr) >= length)
        return Outcome::BadInput(L"collect: '" + command.folder + L"' is not a folder path");
    // Drops the terminator, then trailing backslashes, keeping a root such as "C:\" at three
    // characters.
    folder.resize(folder.size() - 1);
    while (folder.size() > 3 && folder.back() == L'\\') folder.pop_back();

    const DWORD attributes = ::GetFileAttributesW(folder.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return Outcome::BadInput(L"collect: " + folder + L" is a file");
        WIN32_FIND_DATAW found{};
        const Plinth::UniqueFind find(::FindFirstFileW((folder + L"\\*").c_str(), &found));
        if (find) {
            do {
                const std::wstring name = found.cFileName;
                // Any entry besides "." and ".." refuses the folder, so the collection is never
                // mixed with earlier files.
                if (name != L"." && name != L"..")
                    return Outcome::BadInput(L"collect: " + folder + L" exists and is not empty");
            } while (::FindNextFileW(find.Get(), &found));
        }
    } else if (!::CreateDirectoryW(folder.c_str(), nullptr)) {
        // Only the last level: a mistyped parent must not grow a tree.
        return Outcome::Win32Failure(L"cannot create " + folder, Plinth::LastErrorOr(ERROR_CANNOT_MAKE));
    }

    const std::wstring tool = Plinth::GetModuleFileNameString(nullptr);
    Collection collection(folder);
    // The next run is read relative to the tool's own folder, passed with its trailing backslash.
    collection.WriteText(L"status.json", FormatStatusJson(ReadNextRun(tool.substr(0, tool.rfind(L'\\') + 1))));
    collection.WriteText(L"versions.txt", FormatVersionsText(ReadInstalledVersions(tool)));
    CollectTask(collection);
    std::wstring root;
    // Without a log root the logs are noted as one failure and the other files stay.
    if (const DWORD result = ETWLogging::GetLogRoot(root); result != ERROR_SUCCESS) {
        collection.Note(L"logs", result);
    } else {
        // The root's own log.ini is copied only when present and the logs folder could be made.
        if (::GetFileAttributesW((root + ETWLogging::kLogIniName).c_str()) != INVALID_FILE_ATTRIBUTES &&
            collection.MakeFolders(L"logs")) {
            collection.Copy(root + ETWLogging::kLogIniName, std::wstring(L"logs\\") + ETWLogging::kLogIniName);
        }
        CollectLog(collection, root, kProgramLogFolder, L"NvLMInstru");
        CollectLog(collection, root, kLibraryLogFolder, L"NvLMInstru");
    }
    return collection.Result();
}

}  // namespace instructl
