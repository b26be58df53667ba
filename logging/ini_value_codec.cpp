/*
 * Encodes and decodes stored ini numbers without touching files. A value is stored as a 36-byte
 * header beginning with the magic, followed by the value bytes XOR-scrambled using the header's 16
 * reserved bytes and a fixed key. Both are written as hex text with a trailing checksum, the form
 * the profile-struct functions use. ScrambleIniNumber builds the header and the scrambled value
 * from a seed. DecodeIniNumber reverses this from the two entry texts, and also accepts a plain
 * header paired with a decimal value. All multi-byte fields are little-endian.
 */
#include "logging/ini_value_codec.h"

#include <cstring>

namespace Plinth {

namespace {

constexpr BYTE kMagic[4] = {'N', 'V', 'R', 'G'};
// Fixed half of the key; the other half is the per-value salt in the header.
constexpr BYTE kKey[16] = {0x6B, 0x1F, 0xC2, 0x93, 0x4E, 0xD7, 0x08, 0xA5,
                           0x39, 0xF0, 0x7C, 0x12, 0xBE, 0x45, 0x8D, 0x61};
// Nineteen decimal digits are at most 10^19-1, which fits in unsigned long long, so
// DecodeIniNumber's loop cannot overflow before its 32-bit check.
constexpr size_t kMaxDecimalDigits = 19;

// Little-endian: 0x01020304 is stored as 04 03 02 01.
void PutU32(BYTE* out, DWORD value) {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<BYTE>(value >> (8 * i));
}

DWORD GetU32(const BYTE* in) {
    return static_cast<DWORD>(in[0]) | static_cast<DWORD>(in[1]) << 8 |
           static_cast<DWORD>(in[2]) << 16 | static_cast<DWORD>(in[3]) << 24;
}

// Either case is accepted; -1 makes the caller's decode fail.
int HexDigit(wchar_t c) {
    if (c >= L'0' && c <= L'9') return c - L'0';
    if (c >= L'A' && c <= L'F') return c - L'A' + 10;
    if (c >= L'a' && c <= L'f') return c - L'a' + 10;
    return -1;
}

std::uint32_t NextRandom(std::uint32_t& state) {
    // xorshift32; a zero state would stay zero.
    if (state == 0) state = 0x9E3779B9u;
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

}  // namespace

// Layout: magic at 0, then version 4, size 8, type 12, scrambled 16, and reserved 20..35; 20+16 =
// 36 = kIniHeaderSize.
std::array<BYTE, kIniHeaderSize> SerializeIniHeader(const IniValueHeader& header) {
    std::array<BYTE, kIniHeaderSize> bytes{};
    std::memcpy(bytes.data(), kMagic, 4);
    PutU32(bytes.data() + 4, header.version);
    PutU32(bytes.data() + 8, header.size);
    PutU32(bytes.data() + 12, header.type);
    PutU32(bytes.data() + 16, header.scrambled);
    std::memcpy(bytes.data() + 20, header.reserved.data(), header.reserved.size());
    return bytes;
}

std::optional<IniValueHeader> ParseIniHeader(const BYTE* bytes, size_t size) {
    // Only the magic is checked here; version and size are taken as found.
    if (bytes == nullptr || size < kIniHeaderSize || std::memcmp(bytes, kMagic, 4) != 0) {
        return std::nullopt;
    }
    IniValueHeader header;
    header.version = GetU32(bytes + 4);
    header.size = GetU32(bytes + 8);
    header.type = GetU32(bytes + 12);
    header.scrambled = GetU32(bytes + 16);
    std::memcpy(header.reserved.data(), bytes + 20, header.reserved.size());
    return header;
}

void ApplyIniScramble(const IniValueHeader& header, BYTE* data, size_t size) {
    for (size_t i = 0; i < size; ++i) {
        // Byte i mixes reserved[i%16], kKey[(i*7)%16] and 0xA5+31*i modulo 256. For a four-byte
        // number the key indices are 0, 7, 14, 5 and the added terms are 0xA5, 0xC4, 0xE3, 0x02.
        // Because it is XOR, the same call unscrambles.
        const BYTE stream = static_cast<BYTE>(header.reserved[i % 16] ^ kKey[(i * 7) % 16] ^
                                              static_cast<BYTE>(0xA5 + 31 * i));
        data[i] ^= stream;
    }
}

ScrambledIniNumber ScrambleIniNumber(DWORD value, std::uint32_t seed) {
    IniValueHeader header;
    header.size = 4;
    header.type = kIniValueTypeNumber;
    header.scrambled = 1;
    std::uint32_t state = seed;
    // Four 32-bit draws fill the 16 reserved bytes that act as the per-value salt.
    for (size_t i = 0; i < header.reserved.size(); i += 4) {
        PutU32(header.reserved.data() + i, NextRandom(state));
    }
    ScrambledIniNumber result;
    result.header = SerializeIniHeader(header);
    // The value is laid out little-endian before it is scrambled in place.
    PutU32(result.value.data(), value);
    ApplyIniScramble(header, result.value.data(), result.value.size());
    return result;
}

std::wstring EncodeProfileStruct(const BYTE* data, size_t size) {
    static const wchar_t kDigits[] = L"0123456789ABCDEF";
    std::wstring text;
    // Two digits per byte, plus two checksum digits.
    text.reserve(size * 2 + 2);
    BYTE sum = 0;
    for (size_t i = 0; i < size; ++i) {
        text.push_back(kDigits[data[i] >> 4]);
        text.push_back(kDigits[data[i] & 0x0F]);
        // The checksum wraps modulo 256. For example, {0x12, 0xF0} gives "12F0" followed by "02",
        // since 0x102 wraps to 0x02.
        sum = static_cast<BYTE>(sum + data[i]);
    }
    text.push_back(kDigits[sum >> 4]);
    text.push_back(kDigits[sum & 0x0F]);
    return text;
}

bool DecodeProfileStruct(std::wstring_view text, BYTE* data, size_t size) {
    // Four bytes need 10 characters; a header needs 74.
    if (text.size() != size * 2 + 2) return false;
    BYTE sum = 0;
    // The extra pass at i == size reads the checksum pair and compares it with the running sum.
    for (size_t i = 0; i <= size; ++i) {
        const int high = HexDigit(text[2 * i]);
        const int low = HexDigit(text[2 * i + 1]);
        if (high < 0 || low < 0) return false;
        const BYTE byte = static_cast<BYTE>(high << 4 | low);
        if (i == size) return byte == sum;
        data[i] = byte;
        sum = static_cast<BYTE>(sum + byte);
    }
    return false;
}

bool LooksLikeIniHeaderText(std::wstring_view headerText) {
    if (headerText.size() != kIniHeaderTextLength) return false;
    static constexpr std::wstring_view kMagicHex = L"4E565247";
    for (size_t i = 0; i < kMagicHex.size(); ++i) {
        wchar_t c = headerText[i];
        // Lower-case hex digits are accepted for the magic as well.
        if (c >= L'a' && c <= L'f') c = static_cast<wchar_t>(c - L'a' + L'A');
        if (c != kMagicHex[i]) return false;
    }
    return true;
}

std::optional<DWORD> DecodeIniNumber(std::wstring_view headerText, std::wstring_view valueText) {
    if (!LooksLikeIniHeaderText(headerText)) return std::nullopt;
    BYTE headerBytes[kIniHeaderSize];
    // The full decode also verifies the checksum, which the quick check above does not.
    if (!DecodeProfileStruct(headerText, headerBytes, kIniHeaderSize)) return std::nullopt;
    const std::optional<IniValueHeader> header = ParseIniHeader(headerBytes, kIniHeaderSize);
    if (!header || header->type != kIniValueTypeNumber) return std::nullopt;

    BYTE value[4];
    // A value that decodes as struct text is used first; it is unscrambled only when the header
    // says it was scrambled.
    if (DecodeProfileStruct(valueText, value, sizeof(value))) {
        if (header->scrambled != 0) ApplyIniScramble(*header, value, sizeof(value));
        return GetU32(value);
    }
    // A scrambled header whose value does not decode is rejected; only plain headers fall through
    // to decimal text.
    if (header->scrambled != 0) return std::nullopt;

    // A hand-edited plain value: decimal digits only, kept within 32 bits.
    if (valueText.empty() || valueText.size() > kMaxDecimalDigits) return std::nullopt;
    unsigned long long number = 0;
    for (wchar_t c : valueText) {
        if (c < L'0' || c > L'9') return std::nullopt;
        number = number * 10 + static_cast<unsigned>(c - L'0');
    }
    // "4294967295" is accepted and "4294967296" is rejected.
    if (number > 0xFFFFFFFFull) return std::nullopt;
    return static_cast<DWORD>(number);
}

}  // namespace Plinth
