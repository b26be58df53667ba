#include "connectivity/ping_ip.h"

#include "connectivity/ipv4_address.h"
#include "connectivity/scrambled_dword.h"
#include "platform/registry/flat_reg_key.h"

namespace {

constexpr char kPingIpKey[] = "SOFTWARE\\NorvaneOnline";
constexpr char kPingIpValue[] = "PingIp";

}  // namespace

DWORD ReadPingIp(uint32_t* address) {
    if (address == nullptr) return ERROR_INVALID_PARAMETER;
    *address = 0;
    DWORD value = 0;
    const DWORD result = ReadScrambledDword(kPingIpKey, kPingIpValue, value);
    if (result != ERROR_SUCCESS) return result;
    // What was never written must not be probed either: a cached 127.0.0.1
    // would let any local web server answer for the Internet.
    if (!connectivity::IsUsableAddress(value)) return ERROR_INVALID_DATA;
    *address = value;
    return ERROR_SUCCESS;
}

DWORD WritePingIp(uint32_t address) {
    if (!connectivity::IsUsableAddress(address)) return ERROR_INVALID_PARAMETER;
    Plinth::FlatRegKey key;
    const DWORD result = key.Create(kPingIpKey, nullptr, 0, KEY_ALL_ACCESS);
    if (result != ERROR_SUCCESS) return result;
    return key.SetValue(kPingIpValue, REG_DWORD, &address, sizeof(address), Plinth::FlatRegKey::kScrambled, false);
}
