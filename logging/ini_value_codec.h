#pragma once
// The form in which log.ini numbers are stored, shared by both deliverables
// (both read the common log.ini, so a value written by one must read back
// unchanged in the other). Each value K is two entries written with the
// profile-struct functions: "_K" holds a 36-byte "NVRG" header and K the
// value bytes, scrambled with the help of the header's 16 reserved bytes.
// Everything here is pure; the profile calls live with the readers.
#include "platform/win32.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Plinth {

constexpr size_t kIniHeaderSize = 36;
constexpr DWORD kIniHeaderVersion = 1;
constexpr DWORD kIniValueTypeNumber = 4;
constexpr DWORD kIniValueTypeText = 1;
// Length of the profile-struct text of a header: 36 bytes and a checksum byte.
constexpr size_t kIniHeaderTextLength = (kIniHeaderSize + 1) * 2;

struct IniValueHeader {
    DWORD version = kIniHeaderVersion;
    DWORD size = 0;
    DWORD type = 0;
    DWORD scrambled = 0;
    std::array<BYTE, 16> reserved{};
};

// A number as it is written: the header bytes and the scrambled value bytes.
struct ScrambledIniNumber {
    std::array<BYTE, kIniHeaderSize> header{};
    std::array<BYTE, 4> value{};
};

// Scrambles `value`; `seed` varies the stored bytes and is kept in the
// header, so any seed reads back the same number.
[[nodiscard]] ScrambledIniNumber ScrambleIniNumber(DWORD value, std::uint32_t seed);

[[nodiscard]] std::array<BYTE, kIniHeaderSize> SerializeIniHeader(const IniValueHeader& header);
// Nothing when the bytes do not start with the "NVRG" magic.
[[nodiscard]] std::optional<IniValueHeader> ParseIniHeader(const BYTE* bytes, size_t size);

// XORs `data` with the key stream that the header's reserved bytes select;
// applying it twice gives the data back.
void ApplyIniScramble(const IniValueHeader& header, BYTE* data, size_t size);

// The text the profile-struct functions write: every byte as two upper-case
// hexadecimal digits, then two digits of the byte sum modulo 256.
[[nodiscard]] std::wstring EncodeProfileStruct(const BYTE* data, size_t size);
// Decodes such a text into exactly `size` bytes; false when the length,
// a digit or the checksum is wrong.
[[nodiscard]] bool DecodeProfileStruct(std::wstring_view text, BYTE* data, size_t size);

// True when `headerText` looks like a stored header: 74 characters that
// start with the hexadecimal form of "NVRG".
[[nodiscard]] bool LooksLikeIniHeaderText(std::wstring_view headerText);

// The number held by the entry pair ("_K" text, K text). Nothing when the
// header is missing or malformed, the type is not a number, or the value does
// not decode. A plain (unscrambled) header lets the value be decimal text of
// at most 19 digits.
[[nodiscard]] std::optional<DWORD> DecodeIniNumber(std::wstring_view headerText,
                                                   std::wstring_view valueText);

}  // namespace Plinth
