// Hostile command lines for every command of the real NvInstruCtl.exe in
// the test prefix: whatever it is given, it ends with 0, 1 or 2 (never a
// crash), and a refusal (2) leaves the registry and every log.ini as they
// were. Bounded: each argument position of each command meets a few of the
// hostile values, so the run takes seconds, not minutes.
#include "tests/instructl/tool_runner.h"

#include "logging/file_log_layout.h"
#include "logging/log_builder.h"
#include "platform/unique_resource.h"
#include "tests/support/test_env.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace {

using instructltest::RunTool;
using instructltest::ToolRun;

constexpr wchar_t kNorvaneKey[] = L"SOFTWARE\\Norvane";
constexpr wchar_t kOnlineKey[] = L"SOFTWARE\\NorvaneOnline";
constexpr wchar_t kInstruKey[] = L"SOFTWARE\\Norvane\\OemInfo\\Instru";
constexpr wchar_t kGuid[] = L"{139852FD-073E-49bb-AD50-8F4BD63DF491}";

std::string Narrow(const std::wstring& text) {
    std::string narrow;
    for (wchar_t c : text.substr(0, 120)) narrow.push_back(c >= L' ' && c < 0x7F ? static_cast<char>(c) : '?');
    return text.size() > 120 ? narrow + "...(" + std::to_string(text.size()) + ")" : narrow;
}

std::string Bytes(const void* data, size_t size) { return std::string(static_cast<const char*>(data), size); }

// Every key, value name, type and data byte below `path`, in the registry's order.
void DumpKey(HKEY root, const std::wstring& path, std::string& dump) {
    Plinth::UniqueKey key;
    if (::RegOpenKeyExW(root, path.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, key.Receive()) != ERROR_SUCCESS) return;
    dump += "key " + Bytes(path.data(), path.size() * sizeof(wchar_t)) + "\n";
    std::vector<wchar_t> name(16384);
    std::vector<BYTE> data(1 << 16);
    for (DWORD i = 0;; ++i) {
        DWORD nameLength = static_cast<DWORD>(name.size()), type = 0, size = static_cast<DWORD>(data.size());
        const LSTATUS result =
            ::RegEnumValueW(key.Get(), i, name.data(), &nameLength, nullptr, &type, data.data(), &size);
        if (result != ERROR_SUCCESS) break;
        dump += "value " + Bytes(name.data(), nameLength * sizeof(wchar_t)) + " " + std::to_string(type) + " " +
                Bytes(data.data(), size) + "\n";
    }
    std::vector<std::wstring> subkeys;
    for (DWORD i = 0;; ++i) {
        DWORD nameLength = static_cast<DWORD>(name.size());
        if (::RegEnumKeyExW(key.Get(), i, name.data(), &nameLength, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS)
            break;
        subkeys.emplace_back(name.data(), nameLength);
    }
    for (const std::wstring& subkey : subkeys) DumpKey(root, path + L"\\" + subkey, dump);
}

// Every log.ini below `folder` with its bytes, and every folder.
void ListLogRoot(const std::wstring& folder, std::map<std::wstring, std::string>& inis,
                 std::set<std::wstring>& folders) {
    WIN32_FIND_DATAW found{};
    const Plinth::UniqueFind find(::FindFirstFileW((folder + L"\\*").c_str(), &found));
    if (!find) return;
    do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..") continue;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            folders.insert(folder + L"\\" + name);
            ListLogRoot(folder + L"\\" + name, inis, folders);
        } else if (::CompareStringOrdinal(name.c_str(), -1, ETWLogging::kLogIniName, -1, TRUE) == CSTR_EQUAL) {
            inis[folder + L"\\" + name] = nvtest::ReadFileBytes(folder + L"\\" + name);
        }
    } while (::FindNextFileW(find.Get(), &found));
}

struct World {
    std::string registry;
    std::map<std::wstring, std::string> inis;
    std::set<std::wstring> folders;

    static World Now(const std::wstring& logRoot) {
        World world;
        DumpKey(HKEY_LOCAL_MACHINE, kNorvaneKey, world.registry);
        DumpKey(HKEY_LOCAL_MACHINE, kOnlineKey, world.registry);
        ListLogRoot(logRoot, world.inis, world.folders);
        return world;
    }
};

// The keys the tool writes are emptied before and after; every log.ini
// and folder below the log root is put back as it was.
class ToolFuzzTest : public testing::Test {
protected:
    ToolFuzzTest()
        : instru_(kInstruKey),
          logging_(ETWLogging::kLoggingKey),
          online_(kOnlineKey),
          logRoot_(LogRoot()),
          before_(World::Now(logRoot_)) {}
    ~ToolFuzzTest() override {
        const World after = World::Now(logRoot_);
        for (const auto& [path, bytes] : before_.inis) {
            if (after.inis.count(path) == 0 || after.inis.at(path) != bytes) nvtest::InstallFile(path, bytes);
        }
        for (const auto& [path, bytes] : after.inis) {
            if (before_.inis.count(path) == 0) ::DeleteFileW(path.c_str());
        }
        // Deepest first, and only what the tool left empty.
        for (auto folder = after.folders.rbegin(); folder != after.folders.rend(); ++folder) {
            if (before_.folders.count(*folder) == 0) ::RemoveDirectoryW(folder->c_str());
        }
    }

    static std::wstring LogRoot() {
        std::wstring root;
        EXPECT_EQ(ETWLogging::GetLogRoot(root), 0u);
        return root.substr(0, root.size() - 1);
    }

    nvtest::FixedKey instru_;
    nvtest::FixedKey logging_;
    nvtest::FixedKey online_;
    std::wstring logRoot_;
    World before_;
};

// A folder for "collect" that does not exist yet.
std::wstring CollectFolder() {
    wchar_t temp[MAX_PATH];
    EXPECT_GT(::GetTempPathW(MAX_PATH, temp), 0u);
    return std::wstring(temp) + L"nvinstructl-fuzz-collect";
}

TEST_F(ToolFuzzTest, HostileArgumentsEndInZeroOneOrTwoAndARefusalChangesNothing) {
    // The command line may hold 32767 characters in all: one hostile value
    // per run leaves room for the rest.
    const std::vector<std::wstring> hostile = {
        L"",
        std::wstring(32000, L'A'),
        std::wstring(300, L'\\'),
        L"..\\..\\..\\Windows",
        L"a/b\\c//d",
        L"C:\\Windows\\win.ini",
        L"\\\\?\\C:\\x",
        L"\\\\server\\share\\x",
        std::wstring(3000, L'\x00E9'),
        L"\x65E5\x672C\x8A9E",
        L"\xD800",
        L"\xDC00x",
        L"x\xDBFF",
        L"\xDC00\xD800",
        L"=",
        L"a=b=c",
        L"Severity=",
        L"MaxEntries=0x",
        L"--tail",
        L"--json",
        L"%s%n%x",
        L"\x01\t\x7F\r\n",
        L"\"quoted\" \\\"",
        L"name:dword=",
        L"{}",
        L"common",
        L"HKLM\\",
        std::wstring(16384, L'v') + L"=1",
        std::wstring(260, L'N') + L"\\" + std::wstring(260, L'M'),
        L"NvLumoAct\\" + std::wstring(240, L'x'),
    };
    const std::vector<std::vector<std::wstring>> commands = {
        {L"status", L"--json"},
        {L"logging", L"file"},
        {L"log-config", L"common", L"Severity=3", L"MaxEntries=3"},
        {L"show-log", L"NvLumoAct\\NvLMInstru", L"--tail", L"5"},
        {L"connectivity", L"assume", L"on"},
        {L"service-url", L"https://127.0.0.1:9/x"},
        {L"add-event", kGuid, L"EVENT_FUZZ", L"a=1", L"b:dword=2"},
        {L"decode", L"HKLM\\SOFTWARE\\Norvane\\Logging", L"Logging Mechanism"},
        {L"task", L"show", L"--xml"},
        {L"task", L"show", L"--json"},
        {L"show-log", L"--json"},
        {L"log-config", L"NvLumoAct\\NvLMInstru", L"--json"},
        {L"version"},
        {L"run"},
        {L"collect", CollectFolder()},
        {L"log-root", L"prepare"},
        {L"help"},
    };

    std::vector<std::vector<std::wstring>> runs;
    size_t next = 0;
    for (const auto& command : commands) {
        // Each position of the command meets three hostile values, in turn.
        for (size_t position = 0; position < command.size(); ++position) {
            for (int k = 0; k < 3; ++k, ++next) {
                std::vector<std::wstring> arguments = command;
                arguments[position] = hostile[next % hostile.size()];
                runs.push_back(std::move(arguments));
            }
        }
        // One more argument, and every argument twice.
        std::vector<std::wstring> extra = command;
        extra.push_back(hostile[next++ % hostile.size()]);
        runs.push_back(std::move(extra));
        std::vector<std::wstring> twice = command;
        twice.insert(twice.end(), command.begin() + 1, command.end());
        runs.push_back(std::move(twice));
    }
    // The tool's own name followed by nothing but empties.
    runs.push_back({L"", L""});

    World world = World::Now(logRoot_);
    for (const auto& arguments : runs) {
        std::string line;
        for (const std::wstring& argument : arguments) line += "[" + Narrow(argument) + "]";
        SCOPED_TRACE(line);
        const bool collectsAnew = arguments.size() == 2 && arguments[0] == L"collect" && !arguments[1].empty() &&
                                  ::GetFileAttributesW(arguments[1].c_str()) == INVALID_FILE_ATTRIBUTES;
        const ToolRun run = RunTool(arguments);
        ASSERT_TRUE(run.exitCode <= 2u) << "exit code 0x" << std::hex << run.exitCode;
        if (run.exitCode == 0) {
            EXPECT_EQ(run.error, L"");
        } else {
            EXPECT_EQ(run.error.rfind(L"NvInstruCtl: ", 0), 0u) << Narrow(run.error);
            EXPECT_EQ(run.error.find(L'\n'), run.error.size() - 1) << "one line";
        }
        // What an accepted collect wrote lies in its own folder only.
        if (collectsAnew) nvtest::RemoveTree(arguments[1]);  // relative, as the tool took it
        World now = World::Now(logRoot_);
        if (run.exitCode == 2) {
            EXPECT_EQ(now.registry, world.registry) << "the registry changed";
            EXPECT_EQ(now.inis, world.inis) << "a log.ini changed";
            EXPECT_EQ(now.folders, world.folders) << "a folder was made";
        }
        world = std::move(now);
    }
}

}  // namespace
