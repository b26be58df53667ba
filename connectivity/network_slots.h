#pragma once
// The network entry points of the connectivity module. Nothing here is linked
// statically: each slot is bound by name from a library loaded at run time,
// and the system calls the module makes itself go through one table, so that
// tests can substitute what Wine cannot produce.
#include "platform/unique_resource.h"

#include <winsock2.h>
#include <iphlpapi.h>
#include <ras.h>
#include <wininet.h>

namespace connectivity {

// One slot per entry point, in binding order; null while unbound.
struct NetworkSlots {
    decltype(&::WSAStartup) WSAStartup = nullptr;
    decltype(&::WSACleanup) WSACleanup = nullptr;
    decltype(&::socket) socket = nullptr;
    decltype(&::closesocket) closesocket = nullptr;
    decltype(&::connect) connect = nullptr;
    // Bound and required, although no probe sends anything.
    decltype(&::sendto) sendto = nullptr;
    decltype(&::gethostbyname) gethostbyname = nullptr;
    decltype(&::gethostname) gethostname = nullptr;
    decltype(&::htons) htons = nullptr;
    decltype(&::inet_addr) inet_addr = nullptr;
    decltype(&::WSAGetLastError) WSAGetLastError = nullptr;
    decltype(&::RasEnumConnectionsA) RasEnumConnectionsA = nullptr;
    decltype(&::RasGetConnectStatusA) RasGetConnectStatusA = nullptr;
    decltype(&::GetIpAddrTable) GetIpAddrTable = nullptr;
    // Bound from the Winsock library when it has them, never required: they
    // let a connect wait no longer than the check allows. Without them the
    // connect blocks for the system's own time-out.
    decltype(&::ioctlsocket) ioctlsocket = nullptr;
    decltype(&::select) select = nullptr;
};

// Loads a network library by bare file name into `module` (empty when it
// did not load); 0 or a system code.
using LoadNetworkLibraryFunction = DWORD (*)(const char* name, Plinth::UniqueModule& module);

// The system calls the module makes directly rather than through a slot.
struct NetworkSystemCalls {
    LoadNetworkLibraryFunction LoadNetworkLibrary = nullptr;
    decltype(&::GetVersionExA) GetVersionExA = nullptr;
    decltype(&::GetVersion) GetVersion = nullptr;
    decltype(&::CreateEventA) CreateEventA = nullptr;
    decltype(&::InternetQueryOptionA) InternetQueryOptionA = nullptr;
    decltype(&::DetectAutoProxyUrl) DetectAutoProxyUrl = nullptr;
};

// The real system: LoadNetworkLibrary, kernel32 and WinINet.
[[nodiscard]] NetworkSystemCalls SystemNetworkCalls() noexcept;

}  // namespace connectivity
