/*
 * Converts registry values to and from two scrambled binary forms. Both keep the value's real type
 * and a 32-bit checksum next to the data, written little-endian so the layout is the same on any
 * host. The key form also stores the data length and leaves two marker bytes readable, then XORs
 * the rest with an xorshift32 stream that restarts from one seed on every call. The flat form
 * mixes each byte with a fixed 16-byte table according to its position. Unscrambling reverses the
 * transform and writes value only when the checksum matches, and for the key form the marker and
 * length too.
 */
#include "platform/registry/scrambled_value.h"

#include <array>
#include <cstdint>

namespace Plinth::detail {

namespace {

// FNV-1a, 32 bits: enough to tell an intact value from a damaged or foreign
// one; it protects against accidents, not against someone forging values.
class Checksum {
public:
    void Add(const BYTE* data, size_t size) {
        // The unsigned 32-bit multiply wraps modulo 2^32, which the hash relies on.
        for (size_t i = 0; i < size; ++i) hash_ = (hash_ ^ data[i]) * 16777619u;
    }
    void Add(uint32_t value) {
        // Numbers are hashed as the same little-endian bytes Append stores, so the checksum is the
        // same on any host.
        const auto bytes = LittleEndian(value);
        Add(bytes.data(), bytes.size());
    }
    [[nodiscard]] uint32_t Value() const { return hash_; }

    static std::array<BYTE, 4> LittleEndian(uint32_t value) {
        return {static_cast<BYTE>(value), static_cast<BYTE>(value >> 8), static_cast<BYTE>(value >> 16),
                static_cast<BYTE>(value >> 24)};
    }

private:
    // The standard 32-bit FNV offset basis.
    uint32_t hash_ = 2166136261u;
};

uint32_t ReadLittleEndian(const BYTE* bytes) {
    return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 | uint32_t{bytes[3]} << 24;
}

void Append(std::vector<BYTE>& out, uint32_t value) {
    const auto bytes = Checksum::LittleEndian(value);
    out.insert(out.end(), bytes.begin(), bytes.end());
}

// Larger sizes make both Scramble functions return an empty vector, and any accepted size fits the
// 32-bit length field.
constexpr size_t kMaxValueSize = 0xFFFFFFFFu - 64;

// Key-class form: two plain marker bytes, then type, data length and
// checksum (32-bit little-endian each) and the data, all of it XORed with
// an xorshift32 key stream from a fixed seed.
//   'N' 0x01 | type | length | checksum(type, length, data) | data
constexpr BYTE kKeyMarker[2] = {'N', 0x01};
// Two marker bytes plus three 4-byte fields: 14 bytes.
constexpr size_t kKeyHeader = sizeof kKeyMarker + 12;
constexpr uint32_t kKeySeed = 0x6E76526Bu;

class KeyStream {
public:
    BYTE Next() {
        // The xorshift32 steps use shifts 13, 17 and 5; each output byte is bits 11 to 18 of the
        // new state.
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return static_cast<BYTE>(state_ >> 11);
    }

private:
    // Each KeyStream starts from the same seed, so scrambling and unscrambling produce identical
    // streams only when each value gets a fresh stream.
    uint32_t state_ = kKeySeed;
};

// Flat-key form: type, data and checksum(type, data), each byte i mixed with
// a 16-byte key, rotated left by 1 + i % 7 bits and offset by i:
//   out[i] = rotl8(in[i] ^ key[i % 16], 1 + i % 7) + (i mod 256)
constexpr std::array<BYTE, 16> kFlatKey = {0x3A, 0xC5, 0x17, 0x8E, 0x60, 0xF2, 0x29, 0xB4,
                                           0x0D, 0x9B, 0x56, 0xE1, 0x73, 0x2F, 0xA8, 0x44};
// The 4-byte type plus the 4-byte checksum.
constexpr size_t kFlatOverhead = 8;

BYTE RotateLeft(BYTE value, unsigned bits) {
    // Callers pass 1 to 7 bits, so value >> (8 - bits) brings back exactly the bits shifted out on
    // the left.
    return static_cast<BYTE>((value << bits) | (value >> (8 - bits)));
}
BYTE RotateRight(BYTE value, unsigned bits) {
    return static_cast<BYTE>((value >> bits) | (value << (8 - bits)));
}
BYTE MixFlat(BYTE in, size_t i) {
    // Example for position i = 9: XOR with table entry 9, rotate left by 1 + 9 % 7 = 3 bits, then
    // add 9 modulo 256.
    return static_cast<BYTE>(RotateLeft(static_cast<BYTE>(in ^ kFlatKey[i % 16]), static_cast<unsigned>(1 + i % 7)) + (i & 0xFF));
}
BYTE UnmixFlat(BYTE out, size_t i) {
    // Undoes MixFlat in reverse order: subtract the offset (BYTE arithmetic wraps, so this inverts
    // the addition), rotate right, then XOR.
    return static_cast<BYTE>(RotateRight(static_cast<BYTE>(out - (i & 0xFF)), static_cast<unsigned>(1 + i % 7)) ^ kFlatKey[i % 16]);
}

}  // namespace

std::vector<BYTE> ScrambleKeyValue(DWORD type, const BYTE* data, size_t size) {
    // Size 0 with null data is allowed and yields the header alone.
    if (size > kMaxValueSize || (size > 0 && data == nullptr)) return {};
    Checksum checksum;
    checksum.Add(type);
    checksum.Add(static_cast<uint32_t>(size));
    checksum.Add(data, size);

    std::vector<BYTE> out(kKeyMarker, kKeyMarker + sizeof kKeyMarker);
    out.reserve(kKeyHeader + size);
    Append(out, type);
    Append(out, static_cast<uint32_t>(size));
    Append(out, checksum.Value());
    if (size > 0) out.insert(out.end(), data, data + size);
    KeyStream stream;
    // Starts after the marker, so the two marker bytes stay readable and are checked as they are.
    for (size_t i = sizeof kKeyMarker; i < out.size(); ++i) out[i] ^= stream.Next();
    return out;
}

DWORD UnscrambleKeyValue(const BYTE* stored, size_t size, PlainValue& value) {
    // Anything shorter than the 14-byte header is refused before any field is read.
    if (stored == nullptr || size < kKeyHeader || stored[0] != kKeyMarker[0] || stored[1] != kKeyMarker[1])
        return ERROR_INVALID_DATA;
    // Works on a copy, so stored is never changed and value is only written at the end.
    std::vector<BYTE> plain(stored + sizeof kKeyMarker, stored + size);
    KeyStream stream;
    for (BYTE& b : plain) b ^= stream.Next();
    const uint32_t type = ReadLittleEndian(&plain[0]);
    const uint32_t length = ReadLittleEndian(&plain[4]);
    const uint32_t expected = ReadLittleEndian(&plain[8]);
    // The length field must equal the bytes after the header: 20 stored bytes need length 6, so
    // truncated or padded data is refused.
    if (length != size - kKeyHeader) return ERROR_INVALID_DATA;
    Checksum checksum;
    checksum.Add(type);
    checksum.Add(length);
    checksum.Add(plain.data() + 12, length);
    if (checksum.Value() != expected) return ERROR_INVALID_DATA;
    value.type = type;
    value.data.assign(plain.begin() + 12, plain.end());
    return ERROR_SUCCESS;
}

std::vector<BYTE> ScrambleFlatValue(DWORD type, const BYTE* data, size_t size) {
    if (size > kMaxValueSize || (size > 0 && data == nullptr)) return {};
    std::vector<BYTE> out;
    out.reserve(kFlatOverhead + size);
    // The type comes first; the checksum then covers type and data.
    Append(out, type);
    if (size > 0) out.insert(out.end(), data, data + size);
    Checksum checksum;
    checksum.Add(out.data(), out.size());
    Append(out, checksum.Value());
    // The mixing covers every byte, checksum included.
    for (size_t i = 0; i < out.size(); ++i) out[i] = MixFlat(out[i], i);
    return out;
}

DWORD UnscrambleFlatValue(const BYTE* stored, size_t size, PlainValue& value) {
    // Eight bytes are the minimum, type and checksum with empty data.
    if (stored == nullptr || size < kFlatOverhead) return ERROR_INVALID_DATA;
    std::vector<BYTE> plain(size);
    for (size_t i = 0; i < size; ++i) plain[i] = UnmixFlat(stored[i], i);
    Checksum checksum;
    // The checksum covers everything except its own last 4 bytes.
    checksum.Add(plain.data(), size - 4);
    if (checksum.Value() != ReadLittleEndian(&plain[size - 4])) return ERROR_INVALID_DATA;
    value.type = ReadLittleEndian(&plain[0]);
    // The data lies between type and checksum: 11 stored bytes give 3 bytes of data.
    value.data.assign(plain.begin() + 4, plain.end() - 4);
    return ERROR_SUCCESS;
}

}  // namespace Plinth::detail
