#include "tests/connectivity/connectivity_test_env.h"

#include "platform/registry/flat_reg_key.h"

#include <gtest/gtest.h>

namespace nvtest {

namespace {

constexpr wchar_t kUserSettingsPath[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
constexpr wchar_t kUserAutoConfigValue[] = L"AutoConfigURL";

std::string Narrow(const std::wstring& ascii) { return std::string(ascii.begin(), ascii.end()); }

}  // namespace

void WriteScrambled(const wchar_t* keyPath, const char* name, DWORD type, const void* data, DWORD size) {
    Plinth::FlatRegKey key;
    ASSERT_EQ(key.Create(Narrow(keyPath).c_str(), nullptr, 0, KEY_ALL_ACCESS), 0u);
    ASSERT_EQ(key.SetValue(name, type, data, size, Plinth::FlatRegKey::kScrambled, false), 0u);
}

void WriteScrambledDword(const wchar_t* keyPath, const char* name, DWORD value) {
    WriteScrambled(keyPath, name, REG_DWORD, &value, sizeof(value));
}

std::string StoredBytes(const wchar_t* keyPath, const wchar_t* name, DWORD* type) {
    DWORD size = 0;
    if (::RegGetValueW(HKEY_LOCAL_MACHINE, keyPath, name, RRF_RT_ANY | RRF_NOEXPAND, type, nullptr, &size) !=
        ERROR_SUCCESS)
        return {};
    std::string bytes(size, '\0');
    EXPECT_EQ(::RegGetValueW(HKEY_LOCAL_MACHINE, keyPath, name, RRF_RT_ANY | RRF_NOEXPAND, type, bytes.data(), &size),
              ERROR_SUCCESS);
    bytes.resize(size);
    return bytes;
}

UserAutoConfigUrl::UserAutoConfigUrl(const std::wstring& url) {
    const DWORD size = static_cast<DWORD>((url.size() + 1) * sizeof(wchar_t));
    EXPECT_EQ(::RegSetKeyValueW(HKEY_CURRENT_USER, kUserSettingsPath, kUserAutoConfigValue, REG_SZ, url.c_str(), size),
              ERROR_SUCCESS);
}

UserAutoConfigUrl::~UserAutoConfigUrl() {
    ::RegDeleteKeyValueW(HKEY_CURRENT_USER, kUserSettingsPath, kUserAutoConfigValue);
}

LoopbackPort::LoopbackPort(bool accepting) {
    WSADATA data{};
    EXPECT_EQ(::WSAStartup(MAKEWORD(2, 2), &data), 0);
    socket_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    EXPECT_NE(socket_, INVALID_SOCKET);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = connectivity::kLoopbackAddress;
    EXPECT_EQ(::bind(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
    int length = sizeof(address);
    EXPECT_EQ(::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length), 0);
    port_ = address.sin_port;
    if (accepting) {
        EXPECT_EQ(::listen(socket_, SOMAXCONN), 0);
    } else {
        // Nothing listens on the port any more: a connect is refused at once.
        ::closesocket(socket_);
        socket_ = INVALID_SOCKET;
    }
}

LoopbackPort::~LoopbackPort() {
    if (socket_ != INVALID_SOCKET) ::closesocket(socket_);
    ::WSACleanup();
}

}  // namespace nvtest
