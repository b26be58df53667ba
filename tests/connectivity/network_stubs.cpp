/*
 * Replaces the network entry points of the process-wide platform net with functions that answer
 * from a global NetworkWorld and count each call by name in a global NetworkLog. A test builds a
 * StubbedNetwork, which initialises the platform net if needed, saves the real slots, system calls
 * and limits, clears the world and log, and installs the stubs. The test then sets World() fields,
 * runs the code under test and reads Log(); the destructor puts the saved entry points and limits
 * back. World and log are single globals, so a second StubbedNetwork made while one lives would
 * clear them and save stubs as the real entry points.
 */
#include "tests/connectivity/network_stubs.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

namespace nvtest {

namespace {

// The enumeration and status stubs accept a buffer only when its leading size field holds these
// numbers; any other value gives 632.
constexpr DWORD kConnectionRecordSize = 416;
constexpr DWORD kStatusRecordSize = 160;
// The only socket the stubs hand out; the closesocket stub expects exactly this value back.
constexpr SOCKET kStubSocket = 1234;

NetworkWorld g_world;
NetworkLog g_log;
// Taken from the real slots when a StubbedNetwork is built, so the inet_addr stub can still parse
// text.
decltype(&::inet_addr) g_realInetAddr = nullptr;

void Saw(const char* name) { ++g_log.calls[name]; }

DWORD WINAPI StubRasEnumConnections(RASCONNA* buffer, DWORD* bytes, DWORD* count) {
    Saw("RasEnumConnectionsA");
    // A set enumResult fails the call before anything is written.
    if (g_world.enumResult) return *g_world.enumResult;
    const DWORD connections = static_cast<DWORD>(g_world.rasConnections.size());
    const DWORD needed = connections * kConnectionRecordSize;
    *count = connections;
    // Size query: with no connections it succeeds and needs 0 bytes, otherwise it returns 603 with
    // the bytes needed, e.g. 2 connections need 2 * 416 = 832.
    if (buffer == nullptr || *bytes < needed) {
        *bytes = needed;
        return connections == 0 ? ERROR_SUCCESS : 603;  // ERROR_BUFFER_TOO_SMALL
    }
    DWORD size = 0;
    // Only the first record's size field is checked; records are written at kConnectionRecordSize
    // strides.
    std::memcpy(&size, buffer, sizeof(size));
    if (size != kConnectionRecordSize) return 632;  // ERROR_INVALID_SIZE
    auto* records = reinterpret_cast<BYTE*>(buffer);
    for (DWORD index = 0; index < connections; ++index) {
        // Handles are index + 1, so no handle is null and StubRasGetConnectStatus can map each
        // handle back to its entry.
        const auto handle = reinterpret_cast<HRASCONN>(static_cast<uintptr_t>(index + 1));
        std::memcpy(records + index * kConnectionRecordSize + offsetof(RASCONNA, hrasconn), &handle, sizeof(handle));
    }
    *bytes = needed;
    return ERROR_SUCCESS;
}

DWORD WINAPI StubRasGetConnectStatus(HRASCONN handle, RASCONNSTATUSA* status) {
    Saw("RasGetConnectStatusA");
    DWORD size = 0;
    std::memcpy(&size, status, sizeof(size));
    // A null handle wraps to the largest size_t and fails the range check.
    const size_t index = reinterpret_cast<uintptr_t>(handle) - 1;
    if (size != kStatusRecordSize || index >= g_world.rasConnections.size()) return 632;
    // The state is written even when statusResult reports a failure.
    status->rasconnstate = g_world.rasConnections[index];
    return g_world.statusResult;
}

DWORD WINAPI StubGetIpAddrTable(MIB_IPADDRTABLE* table, ULONG* size, BOOL) {
    Saw("GetIpAddrTable");
    if (g_world.tableResult != ERROR_SUCCESS) return g_world.tableResult;
    const ULONG needed = static_cast<ULONG>(offsetof(MIB_IPADDRTABLE, table) +
                                            (g_world.tableAddresses.size() + 1) * sizeof(MIB_IPADDRROW));
    if (table == nullptr || *size < needed) {
        *size = needed;
        return ERROR_INSUFFICIENT_BUFFER;
    }
    // Zeroing first leaves every row field other than dwAddr at 0.
    std::memset(table, 0, needed);
    table->dwNumEntries = static_cast<DWORD>(g_world.tableAddresses.size());
    auto* rows = reinterpret_cast<BYTE*>(table) + offsetof(MIB_IPADDRTABLE, table);
    for (size_t row = 0; row < g_world.tableAddresses.size(); ++row) {
        MIB_IPADDRROW entry{};
        entry.dwAddr = g_world.tableAddresses[row];
        std::memcpy(rows + row * sizeof(entry), &entry, sizeof(entry));
    }
    return ERROR_SUCCESS;
}

hostent* WSAAPI StubGetHostByName(const char* name) {
    Saw("gethostbyname");
    // Static storage rebuilt by each call, so a returned entry holds only until the next lookup,
    // as with the real gethostbyname.
    static hostent entry;
    static std::vector<uint32_t> addresses;
    static std::vector<char*> list;
    const auto found = g_world.hosts.find(name);
    if (found == g_world.hosts.end()) return nullptr;
    // The copy keeps h_addr_list pointing at live memory even if the test changes World()
    // afterwards.
    addresses = found->second;
    list.clear();
    for (uint32_t& address : addresses) list.push_back(reinterpret_cast<char*>(&address));
    list.push_back(nullptr);
    entry = hostent{};
    entry.h_addrtype = AF_INET;
    entry.h_length = sizeof(uint32_t);
    entry.h_addr_list = list.data();
    return &entry;
}

int WSAAPI StubGetHostName(char* name, int length) {
    Saw("gethostname");
    // The fixed name is 11 characters plus its terminator, so buffers under 12 bytes fail.
    if (length < 12) return SOCKET_ERROR;
    std::strcpy(name, "standinhost");
    return 0;
}

SOCKET WSAAPI StubSocket(int, int, int) {
    Saw("socket");
    return kStubSocket;
}

int WSAAPI StubCloseSocket(SOCKET socket) {
    Saw("closesocket");
    EXPECT_EQ(socket, kStubSocket);
    return 0;
}

int WSAAPI StubConnect(SOCKET, const sockaddr* target, int length) {
    Saw("connect");
    EXPECT_EQ(length, static_cast<int>(sizeof(sockaddr_in)));
    sockaddr_in address{};
    std::memcpy(&address, target, sizeof(address));
    // Address and port are logged in network byte order, as the caller passed them.
    g_log.connects.push_back({address.sin_addr.s_addr, address.sin_port});
    return g_world.connectResult;
}

int WSAAPI StubSendTo(SOCKET, const char*, int, int, const sockaddr*, int) {
    Saw("sendto");
    // Every send fails.
    return SOCKET_ERROR;
}

u_short WSAAPI StubHtons(u_short value) {
    Saw("htons");
    // Swaps the two bytes, as htons does on a little-endian host: 80 (0x0050) becomes 0x5000.
    return static_cast<u_short>((value << 8) | (value >> 8));
}

unsigned long WSAAPI StubInetAddr(const char* text) {
    Saw("inet_addr");
    return g_realInetAddr(text);
}

int WSAAPI StubWSAGetLastError() {
    Saw("WSAGetLastError");
    // Every failing stubbed Winsock call therefore reports WSAECONNREFUSED.
    return WSAECONNREFUSED;
}

int WSAAPI StubIoctlSocket(SOCKET, long, u_long*) {
    Saw("ioctlsocket");
    return 0;
}

// Only reached when a test makes connect report a connection under way.
int WSAAPI StubSelect(int, fd_set*, fd_set*, fd_set*, PTIMEVAL) {
    Saw("select");
    return SOCKET_ERROR;
}

int WSAAPI StubWSAStartup(WORD, WSADATA*) {
    Saw("WSAStartup");
    return 0;
}

int WSAAPI StubWSACleanup() {
    Saw("WSACleanup");
    return 0;
}

DWORD StubLoadNetworkLibrary(const char* name, Plinth::UniqueModule& module) {
    Saw("LoadNetworkLibrary");
    // A load at this point fails the test; the module is still emptied and success returned.
    ADD_FAILURE() << "library load of " << name << " after initialisation";
    module.Reset();
    return ERROR_SUCCESS;
}

// Laid out like the INTERNET_PROXY_INFO that InternetQueryOptionA fills, with narrow strings.
struct NarrowProxyInfo {
    DWORD accessType;
    const char* proxy;
    const char* proxyBypass;
};

BOOL WINAPI StubInternetQueryOption(HINTERNET handle, DWORD option, void* buffer, DWORD* size) {
    Saw("InternetQueryOptionA");
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(option, static_cast<DWORD>(INTERNET_OPTION_PROXY));
    // Bytes of proxy text to copy; with unterminatedProxy the null is left out, so the caller
    // receives text without a terminator.
    const size_t text = g_world.proxyText.size() + (g_world.unterminatedProxy ? 0 : 1);
    const DWORD needed = static_cast<DWORD>(sizeof(NarrowProxyInfo) + text);
    // Size query: sets the size needed and fails with ERROR_INSUFFICIENT_BUFFER, e.g. an
    // 11-character proxy text needs sizeof(NarrowProxyInfo) + 12.
    if (buffer == nullptr || *size < needed) {
        *size = needed;
        ::SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    auto* bytes = static_cast<char*>(buffer);
    // The proxy pointer aims into the caller's own buffer just past the header; no bypass list is
    // given.
    NarrowProxyInfo info{g_world.proxyAccessType, bytes + sizeof(NarrowProxyInfo), nullptr};
    std::memcpy(bytes, &info, sizeof(info));
    std::memcpy(bytes + sizeof(info), g_world.proxyText.c_str(), text);
    *size = needed;
    return TRUE;
}

BOOL WINAPI StubDetectAutoProxyUrl(char* url, DWORD length, DWORD flags) {
    Saw("DetectAutoProxyUrl");
    EXPECT_EQ(length, 2000u);
    EXPECT_EQ(flags, static_cast<DWORD>(PROXY_AUTO_DETECT_TYPE_DHCP | PROXY_AUTO_DETECT_TYPE_DNS_A));
    // Without detectFinds the call fails with detectError as the last error.
    if (!g_world.detectFinds) {
        ::SetLastError(g_world.detectError);
        return FALSE;
    }
    std::strcpy(url, "http://wpad/wpad.dat");
    return TRUE;
}

}  // namespace

int NetworkLog::Total() const {
    int total = 0;
    for (const auto& [name, count] : calls) total += count;
    return total;
}

int NetworkLog::Count(const std::string& name) const {
    const auto found = calls.find(name);
    // Names never called count as 0.
    return found == calls.end() ? 0 : found->second;
}

NetworkWorld& World() { return g_world; }
NetworkLog& Log() { return g_log; }

StubbedNetwork::StubbedNetwork() {
    connectivity::PlatformNet& net = connectivity::ThePlatformNet();
    // Initialises only once per process, so an earlier initialisation, such as the Windows 95 one
    // in its suite, is kept.
    if (!net.IsInitialised()) {
        const DWORD result = net.Initialize();
        EXPECT_EQ(result, 0u) << "the real network libraries must bind";
    }
    // Saved before any slot is replaced, so these hold what initialisation bound.
    realSlots_ = net.Slots();
    realCalls_ = net.Calls();
    realLimits_ = net.Limits();
    g_realInetAddr = realSlots_.inet_addr;
    // Each StubbedNetwork starts from an empty world and log.
    g_world = NetworkWorld{};
    g_log = NetworkLog{};

    // Slots not assigned here keep their real entry points.
    connectivity::NetworkSlots& slots = net.MutableSlots();
    slots.WSAStartup = StubWSAStartup;
    slots.WSACleanup = StubWSACleanup;
    slots.socket = StubSocket;
    slots.closesocket = StubCloseSocket;
    slots.connect = StubConnect;
    slots.sendto = StubSendTo;
    slots.gethostbyname = StubGetHostByName;
    slots.gethostname = StubGetHostName;
    slots.htons = StubHtons;
    slots.inet_addr = StubInetAddr;
    slots.WSAGetLastError = StubWSAGetLastError;
    slots.RasEnumConnectionsA = StubRasEnumConnections;
    slots.RasGetConnectStatusA = StubRasGetConnectStatus;
    slots.GetIpAddrTable = StubGetIpAddrTable;
    slots.ioctlsocket = StubIoctlSocket;
    slots.select = StubSelect;

    connectivity::NetworkSystemCalls& calls = net.MutableCalls();
    calls.LoadNetworkLibrary = StubLoadNetworkLibrary;
    calls.InternetQueryOptionA = StubInternetQueryOption;
    calls.DetectAutoProxyUrl = StubDetectAutoProxyUrl;
}

StubbedNetwork::~StubbedNetwork() {
    // Restoring limits also undoes any Limits() change a test made.
    connectivity::ThePlatformNet().MutableSlots() = realSlots_;
    connectivity::ThePlatformNet().MutableCalls() = realCalls_;
    connectivity::ThePlatformNet().MutableLimits() = realLimits_;
}

connectivity::NetworkSlots& StubbedNetwork::Slots() { return connectivity::ThePlatformNet().MutableSlots(); }
connectivity::NetworkSystemCalls& StubbedNetwork::Calls() { return connectivity::ThePlatformNet().MutableCalls(); }
connectivity::CheckLimits& StubbedNetwork::Limits() { return connectivity::ThePlatformNet().MutableLimits(); }

// Puts back the real socket, connect, close, error, ioctl and select entries while name lookup,
// RAS and the address table stay stubbed, so the code under test opens real sockets.
void StubbedNetwork::UseRealSockets() {
    Slots().socket = realSlots_.socket;
    Slots().connect = realSlots_.connect;
    Slots().closesocket = realSlots_.closesocket;
    Slots().WSAGetLastError = realSlots_.WSAGetLastError;
    Slots().ioctlsocket = realSlots_.ioctlsocket;
    Slots().select = realSlots_.select;
}

}  // namespace nvtest
