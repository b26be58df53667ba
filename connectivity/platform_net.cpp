/*
 * Owns the process-wide network layer behind one global PlatformNet. Initialize, guarded by a
 * mutex, classifies the OS, loads Winsock, RAS and (except on class 0) IP Helper, and binds their
 * entry points into the slot table. It then creates the two events, starts Winsock and opens the
 * holders. Any failure releases everything, so a later call can try again. The free functions at
 * the end forward to the global instance.
 */
#include "connectivity/platform_net.h"

#include "connectivity/network_library.h"
#include "connectivity/os_class.h"
#include "connectivity/platform_net_codes.h"
#include "platform/library_loader.h"

#include <initializer_list>
#include <utility>

namespace connectivity {

namespace {

constexpr WORD kWinsockVersion11 = 0x0101;

// Binds `name` from `module` into `slot`; `missing` when the library lacks it.
template <typename Function>
DWORD Bind(const Plinth::UniqueModule& module, Function& slot, const char* name, DWORD missing) noexcept {
    // Function is deduced from the slot, so each entry point is looked up under the type its slot
    // declares.
    slot = Plinth::GetEntryPoint<Function>(module.Get(), name);
    return slot != nullptr ? ERROR_SUCCESS : missing;
}

// The first failure of a run of steps that were all taken, in their order.
DWORD FirstFailure(std::initializer_list<DWORD> results) noexcept {
    // Every result is computed before this runs, so all slots are bound even past the first
    // failure; only the first failing code is reported.
    for (const DWORD result : results) {
        if (result != ERROR_SUCCESS) return result;
    }
    return ERROR_SUCCESS;
}

PlatformNet g_platformNet;

}  // namespace

NetworkSystemCalls SystemNetworkCalls() noexcept {
    NetworkSystemCalls calls;
    calls.LoadNetworkLibrary = &::LoadNetworkLibrary;
    calls.GetVersionExA = &::GetVersionExA;
    calls.GetVersion = &::GetVersion;
    calls.CreateEventA = &::CreateEventA;
    calls.InternetQueryOptionA = &::InternetQueryOptionA;
    calls.DetectAutoProxyUrl = &::DetectAutoProxyUrl;
    return calls;
}

PlatformNet& ThePlatformNet() noexcept { return g_platformNet; }

// The exit event's name carries the process id, for example prefix_1234 for process 1234, while
// the linger event has one fixed name.
PlatformNet::PlatformNet(const NetworkSystemCalls& calls)
    : osClass_(kOsClassUnknown),
      calls_(calls),
      exitEventName_(std::string(kExitEventPrefix) + "_" + std::to_string(::GetCurrentProcessId())) {}

PlatformNet::~PlatformNet() { Shutdown(); }

bool PlatformNet::IsInitialised() {
    std::lock_guard<std::mutex> guard(lock_);
    return initialised_;
}

DWORD PlatformNet::Initialize() {
    // IsInitialised takes the same mutex, so it must run before the guard is taken: std::mutex is
    // not recursive.
    if (IsInitialised()) return kNetAlreadyInitialised;
    std::lock_guard<std::mutex> guard(lock_);
    // Another thread may have finished between the check and the lock.
    if (initialised_) return kNetAlreadyInitialised;
    const DWORD result = InitializeLocked();
    // A failure undoes every partial step, so the next query starts from nothing and can retry.
    if (result != ERROR_SUCCESS) ReleaseLibraries();
    return result;
}

DWORD PlatformNet::InitializeLocked() {
    DWORD result = DetermineOsClass(calls_.GetVersionExA, osClass_);
    if (result != ERROR_SUCCESS) return result;

    result = LoadWinsock();
    // No library and no error: unfinished rather than failed.
    if (result != ERROR_SUCCESS || !winsock_) return result;
    result = BindWinsock();
    if (result != ERROR_SUCCESS) return result;
    result = LoadAndBindRas();
    if (result != ERROR_SUCCESS) return result;

    if (osClass_ != kOsClassWin95) {
        result = calls_.LoadNetworkLibrary("iphlpapi.dll", ipHelper_);
        if (result != ERROR_SUCCESS) return result;
        // No handle and no error: unfinished rather than failed; the next
        // query tries again.
        if (!ipHelper_) return ::GetLastError();
        result = Bind(ipHelper_, slots_.GetIpAddrTable, "GetIpAddrTable", kNetMissingGetIpAddrTable);
        if (result != ERROR_SUCCESS) return result;
    }

    // Winsock is started only after every library is bound, and any failure after StartWinsock
    // reaches WSACleanup through ReleaseLibraries.
    result = CreateSharedEvent(calls_.CreateEventA, kLingerEventName, lingerEvent_);
    if (result != ERROR_SUCCESS) return result;
    result = CreateSharedEvent(calls_.CreateEventA, exitEventName_.c_str(), exitEvent_);
    if (result != ERROR_SUCCESS) return result;
    result = StartWinsock();
    if (result != ERROR_SUCCESS) return result;
    result = lingerHolder_.Open(kLingerEventName);
    if (result != ERROR_SUCCESS) return result;
    result = exitHolder_.Open(exitEventName_.c_str());
    if (result != ERROR_SUCCESS) return result;

    initialised_ = true;
    return ERROR_SUCCESS;
}

DWORD PlatformNet::LoadWinsock() {
    // wsock32.dll is tried only when ws2_32.dll failed or did not load; an empty module from the
    // second attempt is left for the caller to judge.
    DWORD result = calls_.LoadNetworkLibrary("ws2_32.dll", winsock_);
    if (result != ERROR_SUCCESS || !winsock_) {
        result = calls_.LoadNetworkLibrary("wsock32.dll", winsock_);
        if (result != ERROR_SUCCESS) return result;
    }
    return ERROR_SUCCESS;
}

DWORD PlatformNet::BindWinsock() {
    if (!winsock_) return kNetWinsockNotLoaded;
    // The two optional slots are bound without a missing code, so their absence never fails
    // initialisation.
    slots_.ioctlsocket = Plinth::GetEntryPoint<decltype(slots_.ioctlsocket)>(winsock_.Get(), "ioctlsocket");
    slots_.select = Plinth::GetEntryPoint<decltype(slots_.select)>(winsock_.Get(), "select");
    return FirstFailure({
        Bind(winsock_, slots_.WSAStartup, "WSAStartup", kNetMissingWSAStartup),
        Bind(winsock_, slots_.WSACleanup, "WSACleanup", kNetMissingWSACleanup),
        Bind(winsock_, slots_.socket, "socket", kNetMissingSocket),
        Bind(winsock_, slots_.closesocket, "closesocket", kNetMissingCloseSocket),
        Bind(winsock_, slots_.connect, "connect", kNetMissingConnect),
        Bind(winsock_, slots_.sendto, "sendto", kNetMissingSendTo),
        Bind(winsock_, slots_.gethostbyname, "gethostbyname", kNetMissingGetHostByName),
        Bind(winsock_, slots_.gethostname, "gethostname", kNetMissingGetHostName),
        Bind(winsock_, slots_.htons, "htons", kNetMissingHtons),
        Bind(winsock_, slots_.inet_addr, "inet_addr", kNetMissingInetAddr),
        Bind(winsock_, slots_.WSAGetLastError, "WSAGetLastError", kNetMissingWSAGetLastError),
    });
}

DWORD PlatformNet::LoadAndBindRas() {
    DWORD result = calls_.LoadNetworkLibrary("rasapi32.dll", ras_);
    if (result != ERROR_SUCCESS || !ras_) {
        // The older library exports the same two entry points; bound from it
        // the probes work as with the primary one.
        result = calls_.LoadNetworkLibrary("rasapi.dll", ras_);
        if (result != ERROR_SUCCESS) return result;
    }
    // Unlike Winsock, finding no RAS library at all is a failure here.
    if (!ras_) return kNetRasNotLoaded;
    return FirstFailure({
        Bind(ras_, slots_.RasEnumConnectionsA, "RasEnumConnectionsA", kNetMissingRasEnumConnections),
        Bind(ras_, slots_.RasGetConnectStatusA, "RasGetConnectStatusA", kNetMissingRasGetConnectStatus),
    });
}

DWORD PlatformNet::StartWinsock() {
    // The started flag is set only on success, so cleanup is called only after a successful
    // startup.
    if (slots_.WSAStartup == nullptr) return kNetMissingWSAStartup;
    WSADATA data{};
    const DWORD result = static_cast<DWORD>(slots_.WSAStartup(kWinsockVersion11, &data));
    winsockStarted_ = result == ERROR_SUCCESS;
    return result;
}

DWORD PlatformNet::EnsureSocketFunctions() const {
    // Slots are checked in this fixed order and the first unbound one decides, for example
    // kNetMissingSocket even when gethostbyname is unbound too.
    const std::initializer_list<std::pair<bool, DWORD>> slots = {
        {slots_.socket != nullptr, kNetMissingSocket},
        {slots_.gethostbyname != nullptr, kNetMissingGetHostByName},
        {slots_.gethostname != nullptr, kNetMissingGetHostName},
        {slots_.connect != nullptr, kNetMissingConnect},
        {slots_.sendto != nullptr, kNetMissingSendTo},
        {slots_.closesocket != nullptr, kNetMissingCloseSocket},
        {slots_.WSAGetLastError != nullptr, kNetMissingWSAGetLastError},
        {slots_.htons != nullptr, kNetMissingHtons},
        {slots_.inet_addr != nullptr, kNetMissingInetAddr},
    };
    for (const auto& [bound, missing] : slots) {
        if (!bound) return missing;
    }
    return ERROR_SUCCESS;
}

DWORD PlatformNet::RequireSocketFunctions() {
    if (!IsInitialised()) return kNetNotInitialised;
    return EnsureSocketFunctions();
}

void PlatformNet::ReleaseLibraries() {
    // WSACleanup runs before the libraries unload, while its slot still points into the loaded
    // Winsock.
    if (winsockStarted_ && slots_.WSACleanup != nullptr) slots_.WSACleanup();
    winsockStarted_ = false;
    ras_.Reset();
    ipHelper_.Reset();
    winsock_.Reset();
    // Clearing the slots leaves no pointer into an unloaded library.
    slots_ = NetworkSlots{};
    osClass_ = kOsClassUnknown;
    exitEvent_.Reset();
    lingerEvent_.Reset();
}

void PlatformNet::Shutdown() {
    // Each step may run again: nothing is left to release the second time.
    ReleaseLibraries();
    exitHolder_.Close();
    // Closed already when initialisation never got as far as opening it.
    (void)lingerHolder_.Close();
}

}  // namespace connectivity

// EnsureSocketFunctions here skips the initialisation check that RequireSocketFunctions makes.
DWORD PlatformNetInitialize() { return connectivity::ThePlatformNet().Initialize(); }
DWORD EnsureSocketFunctions() { return connectivity::ThePlatformNet().EnsureSocketFunctions(); }
bool IsPlatformNetInitialised() { return connectivity::ThePlatformNet().IsInitialised(); }
void PlatformNetReleaseLibraries() { connectivity::ThePlatformNet().ReleaseLibraries(); }
void PlatformNetShutdown() { connectivity::ThePlatformNet().Shutdown(); }
