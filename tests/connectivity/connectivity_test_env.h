#pragma once
// Registry values and loopback endpoints for the connectivity tests.
#include "connectivity/ipv4_address.h"
#include "platform/win32.h"
#include "tests/support/flat_registry_value.h"

#include <winsock2.h>

#include <cstdint>
#include <string>
#include <vector>

namespace nvtest {

inline constexpr wchar_t kOverrideKeyPath[] = L"SOFTWARE\\NorvaneOnline\\Agent\\Update";
inline constexpr wchar_t kOnlineKeyPath[] = L"SOFTWARE\\NorvaneOnline";
inline constexpr wchar_t kProductProxyKeyPath[] = L"SOFTWARE\\Norvane\\QSR\\Update\\WinHTTP";

using connectivity::NetworkOrderAddress;

// The user's "AutoConfigURL" set for the life of the object, then removed.
class UserAutoConfigUrl {
public:
    explicit UserAutoConfigUrl(const std::wstring& url);
    ~UserAutoConfigUrl();
    UserAutoConfigUrl(const UserAutoConfigUrl&) = delete;
    UserAutoConfigUrl& operator=(const UserAutoConfigUrl&) = delete;
};

// A TCP port on 127.0.0.1 that either accepts connections (a listening
// socket) or refuses them (bound once, then closed). Uses the test's own
// Winsock.
class LoopbackPort {
public:
    explicit LoopbackPort(bool accepting);
    ~LoopbackPort();
    LoopbackPort(const LoopbackPort&) = delete;
    LoopbackPort& operator=(const LoopbackPort&) = delete;

    // Network byte order.
    uint16_t Port() const { return port_; }
    uint16_t HostOrderPort() const { return ntohs(port_); }

private:
    SOCKET socket_ = INVALID_SOCKET;
    uint16_t port_ = 0;
};

// A TCP port on 127.0.0.1 where a connection never completes: its accept
// queue is filled and never served, so the system drops later attempts, as
// a host behind a dropping firewall does. Uses the test's own Winsock.
class LoopbackBlackhole {
public:
    LoopbackBlackhole();
    ~LoopbackBlackhole();
    LoopbackBlackhole(const LoopbackBlackhole&) = delete;
    LoopbackBlackhole& operator=(const LoopbackBlackhole&) = delete;

    // Network byte order.
    uint16_t Port() const { return port_; }
    // False when the queue could not be filled (a test must not go on).
    bool Dropping() const { return dropping_; }

private:
    SOCKET listener_ = INVALID_SOCKET;
    std::vector<SOCKET> fillers_;
    uint16_t port_ = 0;
    bool dropping_ = false;
};

}  // namespace nvtest
