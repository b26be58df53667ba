#pragma once
// The registry a whole run reads and deletes, below HKEY_LOCAL_MACHINE (64-bit
// view). Construction empties every key the program reads at a fixed path and
// gives the run its usual world; destruction removes those keys again.
#include "platform/win32.h"
#include "tests/support/test_env.h"

#include <string>

namespace nvrun {

// Pending events as the suite's other components leave them.
constexpr wchar_t kEventCodesPath[] = L"SOFTWARE\\Norvane\\OemInfo\\Instru\\EventCodes";
std::wstring GuidKeyPath(const std::wstring& guid);
std::wstring EventKeyPath(const std::wstring& guid, const std::wstring& event);

// Values anywhere below HKLM; a failed write fails the running test.
void SetString(const std::wstring& path, const std::wstring& name, const std::wstring& text);
void SetDword(const std::wstring& path, const std::wstring& name, DWORD value);
void SetValue(const std::wstring& path, const std::wstring& name, DWORD type, const void* data, DWORD size);
void CreateKey(const std::wstring& path);
[[nodiscard]] bool KeyExists(const std::wstring& path);
// Replaces the key's access list by one that lets everybody read it and
// nothing else (a key the program cannot open for what it asks).
void AllowReadingOnly(const std::wstring& path);
// Replaces the key's access list by the one `sddl` describes.
void SetKeyAccess(const std::wstring& path, const wchar_t* sddl);
// The string value, or "" when it cannot be read.
[[nodiscard]] std::wstring ReadString(const std::wstring& path, const std::wstring& name);

class SuiteRegistry {
public:
    // The usual world: affid 1234-99, buildnum 567, wuiv 8.0, no
    // instrumentation version, no pending events, the Internet reachable
    // ("AssumeConnected" 1), NvInstru.dll posting to `serviceUrl`.
    explicit SuiteRegistry(const std::wstring& serviceUrl);
    SuiteRegistry(const SuiteRegistry&) = delete;
    SuiteRegistry& operator=(const SuiteRegistry&) = delete;

    static void SetInstruVersion(const std::wstring& text);
    // The scrambled connectivity override: non-zero reachable, 0 not.
    static void SetAssumeConnected(DWORD value);
    static void SetServiceUrl(const std::wstring& url);

    static constexpr const wchar_t* kAffid = L"1234-99";
    static constexpr const wchar_t* kBuildNumber = L"567";
    static constexpr const wchar_t* kWuiVersion = L"8.0";

private:
    nvtest::FixedKey instru_{L"SOFTWARE\\Norvane\\OemInfo\\Instru"};
    nvtest::FixedKey qsr_{L"SOFTWARE\\Norvane\\QSR"};
    nvtest::FixedKey queryParams_{L"SOFTWARE\\Norvane\\Allyworks\\AppInfo\\Substitute\\QueryParams"};
    nvtest::FixedKey platform_{L"SOFTWARE\\Norvane\\Platform"};
    nvtest::FixedKey online_{L"SOFTWARE\\NorvaneOnline"};
};

}  // namespace nvrun
