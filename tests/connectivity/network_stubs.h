#pragma once
// Stand-ins for every network entry point and system call of the process's
// connectivity module, scripted per test, so that the real decision code runs
// through situations Wine cannot produce and never reaches past loopback.
#include "connectivity/platform_net.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace nvtest {

// What the stubs answer. Defaults: no dial-up connection, no address table
// rows, no host names, connect refuses, no system proxy, no auto-proxy script.
struct NetworkWorld {
    // RAS: one state per connection; `enumResult` replaces the size query's
    // answer when set.
    std::vector<RASCONNSTATE> rasConnections;
    std::optional<DWORD> enumResult;
    DWORD statusResult = ERROR_SUCCESS;
    std::vector<uint32_t> tableAddresses;
    DWORD tableResult = ERROR_SUCCESS;
    std::map<std::string, std::vector<uint32_t>> hosts;
    int connectResult = SOCKET_ERROR;
    // System proxy: access type and text, written as InternetQueryOptionA
    // would; `unterminatedProxy` leaves out the text's terminator.
    DWORD proxyAccessType = INTERNET_OPEN_TYPE_DIRECT;
    std::string proxyText;
    bool unterminatedProxy = false;
    bool detectFinds = false;
    DWORD detectError = ERROR_SUCCESS;
};

struct ConnectCall {
    uint32_t address;
    uint16_t port;
};

// Every call a stub saw, by entry point name, and the connect targets.
struct NetworkLog {
    std::map<std::string, int> calls;
    std::vector<ConnectCall> connects;
    int Total() const;
    int Count(const std::string& name) const;
};

NetworkWorld& World();
NetworkLog& Log();

// Initialises the process module with the real libraries when needed, then
// replaces every slot and system call with a stub for the life of the object;
// the real slots and calls come back on destruction.
class StubbedNetwork {
public:
    StubbedNetwork();
    ~StubbedNetwork();
    StubbedNetwork(const StubbedNetwork&) = delete;
    StubbedNetwork& operator=(const StubbedNetwork&) = delete;

    connectivity::NetworkSlots& Slots();
    connectivity::NetworkSystemCalls& Calls();
    // The check's time limits, restored on destruction.
    connectivity::CheckLimits& Limits();
    const connectivity::NetworkSlots& RealSlots() const { return realSlots_; }
    // Real socket, connect, closesocket, ioctlsocket and select, for probes
    // against a loopback listener.
    void UseRealSockets();

private:
    connectivity::NetworkSlots realSlots_;
    connectivity::NetworkSystemCalls realCalls_;
    connectivity::CheckLimits realLimits_;
};

}  // namespace nvtest
