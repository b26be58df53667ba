/*
 * Decides whether this machine holds a usable IPv4 address. On every OS class but 0 it reads the
 * IP Helper address table with a size query and then a filled query. On class 0 it takes the
 * host's own name and resolves it through ResolveHostAddress. Either path sets state to 1 or 0
 * only on success and leaves -1 with any error.
 */
#include "connectivity/local_address_check.h"

#include "connectivity/host_resolution.h"
#include "connectivity/connection_state.h"
#include "connectivity/ipv4_address.h"
#include "connectivity/os_class.h"
#include "connectivity/platform_net.h"
#include "connectivity/platform_net_codes.h"

#include <cstddef>
#include <cstring>
#include <memory>
#include <new>

namespace {

constexpr int kHostNameBufferSize = 520;

DWORD CheckAddressTable(const connectivity::NetworkSlots& slots, int32_t& state) {
    if (slots.GetIpAddrTable == nullptr) return kNetMissingGetIpAddrTable;
    ULONG size = 0;
    // The null buffer makes this a size query, expected to fail with a too-small code; TRUE asks
    // for sorted rows.
    DWORD result = slots.GetIpAddrTable(nullptr, &size, TRUE);
    if (result != ERROR_NOT_ENOUGH_MEMORY && result != ERROR_INSUFFICIENT_BUFFER) return result;
    std::unique_ptr<BYTE[]> buffer(new (std::nothrow) BYTE[size]());
    // A size smaller than the table header cannot even hold the row count, so it is reported as an
    // allocation failure.
    if (!buffer || size < offsetof(MIB_IPADDRTABLE, table)) return ERROR_NOT_ENOUGH_MEMORY;
    auto* table = reinterpret_cast<MIB_IPADDRTABLE*>(buffer.get());
    result = slots.GetIpAddrTable(table, &size, TRUE);
    if (result != ERROR_SUCCESS) return result;

    // Never trust the row count beyond the rows the buffer can hold.
    const size_t room = (size - offsetof(MIB_IPADDRTABLE, table)) / sizeof(MIB_IPADDRROW);
    const size_t rows = table->dwNumEntries < room ? table->dwNumEntries : room;
    state = connectivity::kNotConnected;
    const BYTE* const firstRow = buffer.get() + offsetof(MIB_IPADDRTABLE, table);
    for (size_t row = 0; row < rows; ++row) {
        DWORD address = 0;
        std::memcpy(&address, firstRow + row * sizeof(MIB_IPADDRROW) + offsetof(MIB_IPADDRROW, dwAddr),
                    sizeof(address));
        if (connectivity::IsUsableAddress(address)) {
            state = connectivity::kConnected;
            break;
        }
    }
    return ERROR_SUCCESS;
}

DWORD CheckOwnHostName(connectivity::PlatformNet& net, int32_t& state) {
    if (!net.IsInitialised()) return kNetNotInitialised;
    const connectivity::NetworkSlots& slots = net.Slots();
    if (slots.gethostbyname == nullptr) return kNetMissingGetHostByName;
    if (slots.gethostname == nullptr) return kNetMissingGetHostName;
    if (slots.WSAGetLastError == nullptr) return kNetMissingWSAGetLastError;

    char name[kHostNameBufferSize] = {};
    if (slots.gethostname(name, kHostNameBufferSize) == SOCKET_ERROR)
        return static_cast<DWORD>(slots.WSAGetLastError());
    // The last byte is forced to 0 so that the name passed on is terminated, whatever gethostname
    // left in the buffer.
    name[kHostNameBufferSize - 1] = '\0';
    uint32_t address = 0;
    const DWORD result = ResolveHostAddress(name, &address);
    if (result != ERROR_SUCCESS) return result;
    state = address != 0 ? connectivity::kConnected : connectivity::kNotConnected;
    return ERROR_SUCCESS;
}

}  // namespace

DWORD CheckLocalAddress(int32_t* state) {
    if (state == nullptr) return ERROR_INVALID_PARAMETER;
    *state = connectivity::kConnectionUnknown;
    connectivity::PlatformNet& net = connectivity::ThePlatformNet();
    if (net.OsClass() != connectivity::kOsClassWin95) return CheckAddressTable(net.Slots(), *state);
    return CheckOwnHostName(net, *state);
}
