/*
 * Provides scoped test fixtures: a per-user AutoConfigURL registry value that lasts as long as its
 * object, a loopback TCP port that either listens or refuses, and a loopback port whose accept
 * queue is kept full so later connects stall. Each socket fixture calls WSAStartup in its
 * constructor and WSACleanup in its destructor, so it uses the process's real Winsock whatever the
 * code under test has stubbed. Each port is bound as port 0 and read back from the system, then
 * kept in network byte order.
 */
#include "tests/connectivity/connectivity_test_env.h"

#include <gtest/gtest.h>

namespace nvtest {

namespace {

constexpr wchar_t kUserSettingsPath[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
constexpr wchar_t kUserAutoConfigValue[] = L"AutoConfigURL";

}  // namespace

UserAutoConfigUrl::UserAutoConfigUrl(const std::wstring& url) {
    // The byte count includes the terminating null, as REG_SZ data needs: a 10-character URL gives
    // (10 + 1) * 2 = 22 bytes.
    const DWORD size = static_cast<DWORD>((url.size() + 1) * sizeof(wchar_t));
    EXPECT_EQ(::RegSetKeyValueW(HKEY_CURRENT_USER, kUserSettingsPath, kUserAutoConfigValue, REG_SZ, url.c_str(), size),
              ERROR_SUCCESS);
}

// The value is deleted, not set back to whatever the user held before the object was made.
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
    // Port 0 in the zeroed address lets the system pick a free port, which getsockname then
    // reports.
    EXPECT_EQ(::bind(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
    int length = sizeof(address);
    EXPECT_EQ(::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length), 0);
    port_ = address.sin_port;
    if (accepting) {
        EXPECT_EQ(::listen(socket_, SOMAXCONN), 0);
    } else {
        // Nothing listens on the port any more: a connect is refused at once.
        ::closesocket(socket_);
        // The destructor then has nothing to close, while port_ still names the freed port.
        socket_ = INVALID_SOCKET;
    }
}

LoopbackPort::~LoopbackPort() {
    if (socket_ != INVALID_SOCKET) ::closesocket(socket_);
    ::WSACleanup();
}

namespace {

// Whether a non-blocking connect of `socket` to `target` completes within
// `milliseconds`.
bool ConnectsWithin(SOCKET socket, const sockaddr_in& target, long milliseconds) {
    u_long nonBlocking = 1;
    if (::ioctlsocket(socket, static_cast<long>(FIONBIO), &nonBlocking) != 0) return false;
    if (::connect(socket, reinterpret_cast<const sockaddr*>(&target), sizeof(target)) == 0) return true;
    if (::WSAGetLastError() != WSAEWOULDBLOCK) return false;
    fd_set writable;
    FD_ZERO(&writable);
    FD_SET(socket, &writable);
    // Splits the milliseconds into seconds and microseconds: 300 gives {0, 300000}.
    timeval wait{milliseconds / 1000, milliseconds % 1000 * 1000};
    // Winsock ignores select's first argument, and a failed connect is reported through the
    // exception set, not the write set, so only a completed connection makes the count 1.
    return ::select(0, nullptr, &writable, nullptr, &wait) == 1;
}

}  // namespace

LoopbackBlackhole::LoopbackBlackhole() {
    WSADATA data{};
    EXPECT_EQ(::WSAStartup(MAKEWORD(2, 2), &data), 0);
    listener_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = connectivity::kLoopbackAddress;
    int length = sizeof(address);
    // A backlog of 0 keeps the queue as short as the system allows, so few fillers are needed;
    // length serves both bind and the getsockname read-back.
    if (listener_ == INVALID_SOCKET || ::bind(listener_, reinterpret_cast<const sockaddr*>(&address), length) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0 || ::listen(listener_, 0) != 0) {
        ADD_FAILURE() << "no listener for the blackhole";
        return;
    }
    port_ = address.sin_port;
    // Queue sizes differ between systems: fill until an attempt no longer
    // completes.
    constexpr int kMostFillers = 16;
    constexpr long kFillerWait = 300;  // ms
    // Stops at the first connect that does not complete within kFillerWait, or after kMostFillers
    // attempts; completed sockets stay open in fillers_ so their queue slots stay taken.
    for (int filler = 0; filler < kMostFillers && !dropping_; ++filler) {
        const SOCKET socket = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        if (socket == INVALID_SOCKET) break;
        if (ConnectsWithin(socket, address, kFillerWait)) {
            fillers_.push_back(socket);
        } else {
            ::closesocket(socket);
            dropping_ = true;
        }
    }
    EXPECT_TRUE(dropping_) << "the blackhole's queue did not fill";
}

LoopbackBlackhole::~LoopbackBlackhole() {
    // Fillers are closed before the listener they are queued on.
    for (const SOCKET filler : fillers_) ::closesocket(filler);
    if (listener_ != INVALID_SOCKET) ::closesocket(listener_);
    ::WSACleanup();
}

}  // namespace nvtest
