/*
 * Resolves a host name to its first IPv4 address that is neither 0 nor loopback, through the bound
 * gethostbyname slot once the platform layer has its socket functions; a name that does not
 * resolve leaves the address 0 and still answers success.
 */
#include "connectivity/host_resolution.h"

#include "connectivity/ipv4_address.h"
#include "connectivity/platform_net.h"

#include <cstring>

DWORD ResolveHostAddress(const char* name, uint32_t* address) {
    if (name == nullptr || *name == '\0' || address == nullptr) return ERROR_INVALID_PARAMETER;
    *address = 0;
    connectivity::PlatformNet& net = connectivity::ThePlatformNet();
    const DWORD ready = net.RequireSocketFunctions();
    if (ready != ERROR_SUCCESS) return ready;

    const hostent* entry = net.Slots().gethostbyname(name);
    // Only IPv4 entries carry addresses of the length read below.
    if (entry == nullptr || entry->h_addrtype != AF_INET || entry->h_length != sizeof(uint32_t) ||
        entry->h_addr_list == nullptr)
        return ERROR_SUCCESS;
    for (char* const* item = entry->h_addr_list; *item != nullptr; ++item) {
        uint32_t candidate = 0;
        // memcpy makes no assumption about the alignment of each address entry.
        std::memcpy(&candidate, *item, sizeof(candidate));
        if (connectivity::IsUsableAddress(candidate)) {
            *address = candidate;
            break;
        }
    }
    return ERROR_SUCCESS;
}
