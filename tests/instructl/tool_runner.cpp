#include "tests/instructl/tool_runner.h"

#include "platform/unique_resource.h"
#include "tests/support/test_env.h"

#include <gtest/gtest.h>

namespace instructltest {

namespace {

constexpr DWORD kToolTimeoutMs = 60000;
constexpr int kStartAttempts = 3;

Plinth::UniqueFile InheritableFile(const std::wstring& path, DWORD access = GENERIC_READ | GENERIC_WRITE) {
    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    return Plinth::UniqueFile(::CreateFileW(path.c_str(), access,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit,
                                            CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY, nullptr));
}

std::wstring FromUtf8(const std::string& bytes) {
    if (bytes.empty()) return std::wstring();
    const int length = ::MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    std::wstring text(static_cast<size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), text.data(), length);
    return text;
}

}  // namespace

std::wstring QuoteArgument(const std::wstring& argument) {
    if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos) return argument;
    std::wstring quoted = L"\"";
    size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes count double only before a quotation mark.
        quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted.push_back(c);
    }
    quoted.append(backslashes * 2, L'\\');
    quoted.push_back(L'"');
    return quoted;
}

ToolRun RunTool(const std::vector<std::wstring>& arguments, const ToolRunOptions& options) {
    ToolRun run;
    const std::wstring folder = nvtest::ScratchDirectory(L"instructl-run");
    const std::wstring outPath = folder + L"\\out.txt";
    const std::wstring errorPath = folder + L"\\error.txt";
    {
        Plinth::UniqueFile out =
            InheritableFile(outPath, options.unwritableOutput ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE);
        Plinth::UniqueFile error = InheritableFile(errorPath);
        if (!out || !error) {
            ADD_FAILURE() << "cannot create the output files, error " << ::GetLastError();
            return run;
        }
        const std::wstring tool = options.tool.empty() ? nvtest::BinDir() + L"NvInstruCtl.exe" : options.tool;
        const wchar_t* const currentFolder = options.currentFolder.empty() ? nullptr : options.currentFolder.c_str();
        std::wstring commandLine = QuoteArgument(tool);
        for (const std::wstring& argument : arguments) commandLine += L" " + QuoteArgument(argument);

        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = nullptr;
        startup.hStdOutput = out.Get();
        startup.hStdError = error.Get();
        PROCESS_INFORMATION process{};
        // Wine now and then fails a start with ERROR_INTERNAL_ERROR (1359)
        // that succeeds when made again; that says nothing about the tool.
        bool started = false;
        DWORD startError = ERROR_SUCCESS;
        for (int attempt = 0; attempt < kStartAttempts && !started; ++attempt) {
            started = ::CreateProcessW(tool.c_str(), commandLine.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                                       nullptr, currentFolder, &startup, &process) != FALSE;
            startError = started ? ERROR_SUCCESS : ::GetLastError();
            if (startError != ERROR_INTERNAL_ERROR) break;
        }
        if (!started) {
            ADD_FAILURE() << "cannot start NvInstruCtl.exe, error " << startError;
            return run;
        }
        Plinth::UniqueHandle processHandle(process.hProcess);
        Plinth::UniqueHandle threadHandle(process.hThread);
        if (::WaitForSingleObject(processHandle.Get(), kToolTimeoutMs) != WAIT_OBJECT_0) {
            ::TerminateProcess(processHandle.Get(), 1);
            ADD_FAILURE() << "NvInstruCtl.exe did not finish";
            return run;
        }
        ::GetExitCodeProcess(processHandle.Get(), &run.exitCode);
    }
    run.out = FromUtf8(nvtest::ReadFileBytes(outPath));
    run.error = FromUtf8(nvtest::ReadFileBytes(errorPath));
    return run;
}

}  // namespace instructltest
