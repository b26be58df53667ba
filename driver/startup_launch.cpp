#include "driver/startup_launch.h"

#include "driver/nv_lm_instrumentation.h"
#include "driver/process_helper.h"
#include "driver/startup_command_line.h"
#include "logging/log_level.h"
#include "logging/log_stream.h"
#include "platform/hresult_code.h"

#include <string>

using ETWLogging::kLevelError;
using ETWLogging::kLevelNormal;
using ETWLogging::LogStreamRecord;

namespace startup_launch {

namespace {

const SystemCalls kSystemCalls = {&::SHGetFolderPathW};

Plinth::SwappableCalls<SystemCalls> g_calls{kSystemCalls};

}  // namespace

Plinth::SwappableCalls<SystemCalls>& SwappableSystemCalls() noexcept { return g_calls; }

}  // namespace startup_launch

namespace {

constexpr wchar_t kSourceFile[] = L"startup_launch";
constexpr wchar_t kFunction[] = L"CNvLMInstrumentation::InvokeNewInstruStartupDLL";

// The Win32 code behind a failed folder lookup; one that carries none still
// reads as a failure.
DWORD FolderLookupError(HRESULT result) noexcept {
    const DWORD code = Plinth::Win32CodeOf(result);
    return code != 0 ? code : ERROR_PATH_NOT_FOUND;
}

// True, after an Error record naming `what`, when `path` would not fit.
bool PathTooLong(const wchar_t* what, const std::wstring& path) {
    if (path.size() <= startup_launch::kMaxPathLength) return false;
    LogStreamRecord(kLevelError, kSourceFile, kFunction, __LINE__)
        << L"Launch skipped. " << what << L" longer than " << startup_launch::kMaxPathLength
        << L" characters : " << path;
    return true;
}

}  // namespace

DWORD CNvLMInstrumentation::InvokeNewInstruStartupDLL(std::wstring queryString) {
    LogStreamRecord(kLevelNormal, kSourceFile, kFunction, __LINE__) << L"InvokeNewInstruStartupDLL Started ";

    wchar_t folder[MAX_PATH] = {};
    const HRESULT found = startup_launch::SwappableSystemCalls().Active().getFolderPath(
        nullptr, CSIDL_PROGRAM_FILES_COMMON, nullptr, 0, folder);
    folder[MAX_PATH - 1] = L'\0';
    // Without the folder the paths would start at the current drive's root,
    // where anyone may put a program of that name: start nothing.
    if (FAILED(found) || folder[0] == L'\0') {
        const DWORD error = FolderLookupError(found);
        LogStreamRecord(kLevelError, kSourceFile, kFunction, __LINE__)
            << L"Launch skipped. Common Files folder not found. Error code = " << error;
        return error;
    }
    const std::wstring commonFiles(folder);

    const std::wstring programPath = startup_launch::ProgramPath(commonFiles);
    LogStreamRecord(kLevelNormal, kSourceFile, kFunction, __LINE__) << L"NvUICNT PAth " << programPath;
    if (PathTooLong(L"NvUICNT path", programPath)) return ERROR_FILENAME_EXCED_RANGE;

    const std::wstring libraryPath = startup_launch::LibraryPath(commonFiles);
    LogStreamRecord(kLevelNormal, kSourceFile, kFunction, __LINE__) << L"Startup DLL Path " << libraryPath;
    if (PathTooLong(L"Startup DLL path", libraryPath)) return ERROR_FILENAME_EXCED_RANGE;

    CNvProcessHelper helper;
    // Always 1: a library that does not load only leaves its entries empty.
    static_cast<void>(helper.Win32API().Bind());

    std::wstring commandLine = startup_launch::CommandLine(libraryPath, queryString);
    LogStreamRecord(kLevelNormal, kSourceFile, kFunction, __LINE__) << L"Commandline " << commandLine;
    if (commandLine.size() > startup_launch::kMaxCommandLineLength) {
        LogStreamRecord(kLevelError, kSourceFile, kFunction, __LINE__)
            << L"Launch skipped. Commandline of " << commandLine.size() << L" characters is longer than "
            << startup_launch::kMaxCommandLineLength;
        return ERROR_FILENAME_EXCED_RANGE;
    }
    return helper._CreateProcessAndWaitEx(programPath.c_str(), commandLine.data());
}
