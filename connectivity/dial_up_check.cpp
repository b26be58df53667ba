/*
 * Decides whether any RAS connection is in the connected state. One enumeration call sizes the
 * list, a buffer of whole records at the fixed announced size is allocated, and a second call
 * fills it. The status of each handle is then asked in turn, stopping at the first connected one.
 * Records are handled as raw bytes and their fields copied out by offset, so the announced sizes,
 * not the compiled structure sizes, set the layout.
 */
#include "connectivity/dial_up_check.h"

#include "connectivity/connection_state.h"
#include "connectivity/platform_net.h"
#include "connectivity/platform_net_codes.h"

#include <raserror.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>

namespace {

// The connection and status record sizes this check announces to RAS.
constexpr DWORD kConnectionRecordSize = 416;
constexpr DWORD kStatusRecordSize = 160;
// Systems before this major version want a record even for the size query.
constexpr DWORD kMajorVersionWithoutSizeRecord = 6;

void SetRecordSize(BYTE* record, DWORD size) noexcept { std::memcpy(record, &size, sizeof(size)); }

}  // namespace

DWORD CheckDialUpConnection(int32_t* state) {
    if (state == nullptr) return ERROR_INVALID_PARAMETER;
    *state = connectivity::kConnectionUnknown;
    connectivity::PlatformNet& net = connectivity::ThePlatformNet();
    const connectivity::NetworkSlots& slots = net.Slots();
    if (slots.RasEnumConnectionsA == nullptr) return kNetMissingRasEnumConnections;
    if (slots.RasGetConnectStatusA == nullptr) return kNetMissingRasGetConnectStatus;

    DWORD bytes = 0;
    DWORD count = 0;
    alignas(RASCONNA) BYTE sizeRecord[kConnectionRecordSize] = {};
    RASCONNA* sizeBuffer = nullptr;
    // The major version is the low byte of GetVersion's low word; below 6 the size query gets a
    // one-record buffer carrying its size, from 6 on a null buffer.
    if (LOBYTE(LOWORD(net.Calls().GetVersion())) < kMajorVersionWithoutSizeRecord) {
        SetRecordSize(sizeRecord, kConnectionRecordSize);
        sizeBuffer = reinterpret_cast<RASCONNA*>(sizeRecord);
    }
    DWORD result = slots.RasEnumConnectionsA(sizeBuffer, &bytes, &count);
    // On current systems an empty list answers the size query with success.
    if (result != ERROR_NOT_ENOUGH_MEMORY && result != ERROR_BUFFER_TOO_SMALL) return result;

    // Bytes are cut down to whole records: 900 bytes give 2 records, announced again as 832 bytes;
    // fewer than 416 bytes counts as no connection.
    const DWORD records = bytes / kConnectionRecordSize;
    if (records == 0) {
        *state = connectivity::kNotConnected;
        return ERROR_SUCCESS;
    }
    bytes = records * kConnectionRecordSize;
    std::unique_ptr<BYTE[]> connections(new (std::nothrow) BYTE[bytes]());
    if (!connections) return ERROR_NOT_ENOUGH_MEMORY;
    SetRecordSize(connections.get(), kConnectionRecordSize);
    count = 0;
    result = slots.RasEnumConnectionsA(reinterpret_cast<RASCONNA*>(connections.get()), &bytes, &count);
    if (result != ERROR_SUCCESS) return result;

    // The status record may be read beyond the announced size by a RAS that
    // knows a longer layout; the buffer covers both.
    alignas(RASCONNSTATUSA) BYTE status[std::max<size_t>(sizeof(RASCONNSTATUSA), kStatusRecordSize)];
    *state = connectivity::kNotConnected;
    result = ERROR_SUCCESS;
    // The loop stays within the allocated records even if count claims more; result keeps the code
    // of the last status query, which is returned when none is connected.
    for (DWORD index = 0; index < std::min(count, records); ++index) {
        HRASCONN handle = nullptr;
        std::memcpy(&handle, connections.get() + index * kConnectionRecordSize + offsetof(RASCONNA, hrasconn),
                    sizeof(handle));
        std::memset(status, 0, sizeof(status));
        SetRecordSize(status, kStatusRecordSize);
        result = slots.RasGetConnectStatusA(handle, reinterpret_cast<RASCONNSTATUSA*>(status));
        RASCONNSTATE connectionState{};
        std::memcpy(&connectionState, status + offsetof(RASCONNSTATUSA, rasconnstate), sizeof(connectionState));
        if (connectionState == RASCS_Connected) {
            *state = connectivity::kConnected;
            return ERROR_SUCCESS;
        }
    }
    return result;
}
