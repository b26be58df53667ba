/*
 * Writes registry values and keys below HKEY_LOCAL_MACHINE in the 64-bit view for whole-run tests,
 * and reads them back. Every write goes through SetValue to nvtest::WriteValue, and gtest checks
 * the result of each key opened or created. A SuiteRegistry's constructor seeds the values the
 * program reads under the Substitute keys, the scrambled AssumeConnected override and the service
 * URL. The class's FixedKey members are constructed before that body runs.
 */
#include "tests/runs/suite_registry.h"

#include "platform/unique_resource.h"
#include "tests/support/flat_registry_value.h"
#include "tests/support/service_url.h"

#include <gtest/gtest.h>
#include <sddl.h>

namespace nvrun {

namespace {

// The 64-bit view is used whatever the test's own bitness, so a 32-bit test build writes the same
// keys as the 64-bit program reads.
constexpr REGSAM kView = KEY_WOW64_64KEY;
constexpr wchar_t kSubstitutePath[] = L"SOFTWARE\\Norvane\\QSR\\AppInfo\\Substitute";
constexpr wchar_t kWuiPath[] = L"SOFTWARE\\Norvane\\QSR\\AppInfo\\Substitute\\QueryParams";
constexpr wchar_t kInstruVersionPath[] = L"SOFTWARE\\Norvane\\Allyworks\\AppInfo\\Substitute\\QueryParams";

}  // namespace

std::wstring GuidKeyPath(const std::wstring& guid) { return std::wstring(kEventCodesPath) + L"\\" + guid; }
std::wstring EventKeyPath(const std::wstring& guid, const std::wstring& event) {
    return GuidKeyPath(guid) + L"\\" + event;
}

void SetValue(const std::wstring& path, const std::wstring& name, DWORD type, const void* data, DWORD size) {
    nvtest::WriteValue(HKEY_LOCAL_MACHINE, path, kView, name, type, data, size);
}

void SetString(const std::wstring& path, const std::wstring& name, const std::wstring& text) {
    // The size counts the terminating null, in bytes: "1234-99" is 7 characters plus 1, times 2,
    // giving 16.
    SetValue(path, name, REG_SZ, text.c_str(), static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

void SetDword(const std::wstring& path, const std::wstring& name, DWORD value) {
    SetValue(path, name, REG_DWORD, &value, sizeof value);
}

void CreateKey(const std::wstring& path) {
    Plinth::UniqueKey key;
    // An existing key is opened rather than failing, so calling this twice is harmless.
    EXPECT_EQ(ERROR_SUCCESS, ::RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_READ | kView,
                                               nullptr, key.Receive(), nullptr));
}

bool KeyExists(const std::wstring& path) {
    Plinth::UniqueKey key;
    // Any failure, including access denied, reads as an absent key.
    return ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ | kView, key.Receive()) == ERROR_SUCCESS;
}

void AllowReadingOnly(const std::wstring& path) { SetKeyAccess(path, L"D:P(A;;KR;;;WD)"); }

void SetKeyAccess(const std::wstring& path, const wchar_t* sddl) {
    Plinth::UniqueKey key;
    // WRITE_DAC is the only right needed to replace the access list; an ASSERT failure returns
    // from the function at once.
    ASSERT_EQ(ERROR_SUCCESS, ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, WRITE_DAC | kView, key.Receive()));
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &descriptor, nullptr));
    // The descriptor is freed even when setting it fails.
    EXPECT_EQ(ERROR_SUCCESS, ::RegSetKeySecurity(key.Get(), DACL_SECURITY_INFORMATION, descriptor));
    ::LocalFree(descriptor);
}

std::wstring ReadString(const std::wstring& path, const std::wstring& name) {
    wchar_t buffer[1024] = {};
    // One character is held back, so even a value that fills the rest of the zeroed buffer keeps a
    // terminator; a longer value fails and yields "".
    DWORD size = sizeof buffer - sizeof(wchar_t);
    // RRF_SUBKEY_WOW6464KEY selects the same view as kView.
    if (::RegGetValueW(HKEY_LOCAL_MACHINE, path.c_str(), name.c_str(), RRF_RT_REG_SZ | RRF_SUBKEY_WOW6464KEY, nullptr,
                       buffer, &size) != ERROR_SUCCESS)
        return std::wstring();
    return buffer;
}

// These writes land in keys the FixedKey members have already dealt with, because members are
// constructed before this body.
SuiteRegistry::SuiteRegistry(const std::wstring& serviceUrl) {
    SetString(kSubstitutePath, L"affid", kAffid);
    SetString(kSubstitutePath, L"buildnum", kBuildNumber);
    SetString(kWuiPath, L"wuiv", kWuiVersion);
    SetAssumeConnected(1);
    SetServiceUrl(serviceUrl);
}

void SuiteRegistry::SetInstruVersion(const std::wstring& text) {
    SetString(kInstruVersionPath, L"InstruVersion", text);
}

void SuiteRegistry::SetAssumeConnected(DWORD value) {
    // The flat key's scrambled form, as the presence check reads it.
    nvtest::WriteScrambledDword(L"SOFTWARE\\NorvaneOnline\\Agent\\Update", "AssumeConnected", value);
}

void SuiteRegistry::SetServiceUrl(const std::wstring& url) { EXPECT_EQ(ERROR_SUCCESS, nvtest::WriteServiceUrl(url)); }

}  // namespace nvrun
