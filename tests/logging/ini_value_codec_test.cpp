#include "logging/ini_reader.h"
#include "logging/ini_value_codec.h"

#include "tests/support/test_env.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace Plinth;

// Builds the text of a plain header with size 4. The type and scrambled flag vary, so each case
// below differs from a valid plain-number header in one field only.
std::wstring HeaderText(DWORD type, DWORD scrambled) {
    IniValueHeader header;
    header.size = 4;
    header.type = type;
    header.scrambled = scrambled;
    const auto bytes = SerializeIniHeader(header);
    return EncodeProfileStruct(bytes.data(), bytes.size());
}

TEST(IniValueCodec, ScrambledNumbersReadBackForAnySeed) {
    // The seeds include 0 so a zero seed still round-trips. The values cover the full 32-bit
    // range, with 0xFFFFFFFF at the top.
    for (DWORD value : {0u, 1u, 3u, 262144u, 0xFFFFFFFFu}) {
        for (std::uint32_t seed : {0u, 1u, 0xDEADBEEFu}) {
            const ScrambledIniNumber stored = ScrambleIniNumber(value, seed);
            const std::wstring header = EncodeProfileStruct(stored.header.data(), stored.header.size());
            const std::wstring number = EncodeProfileStruct(stored.value.data(), stored.value.size());
            // The header text has a fixed length whatever the value and seed.
            EXPECT_EQ(header.size(), 74u);
            EXPECT_EQ(DecodeIniNumber(header, number), std::optional<DWORD>(value)) << value << " " << seed;
        }
    }
}

TEST(IniValueCodec, StoredBytesAreNotThePlainNumber) {
    const ScrambledIniNumber stored = ScrambleIniNumber(262144, 42);
    // The little-endian bytes of 262144 (0x00040000). The scrambled value must differ from them.
    const BYTE plain[4] = {0x00, 0x00, 0x04, 0x00};
    EXPECT_NE(std::memcmp(stored.value.data(), plain, 4), 0);
    // Only the value is scrambled: the header still starts with its fixed four-byte tag.
    EXPECT_EQ(std::memcmp(stored.header.data(), "NVRG", 4), 0);
}

TEST(IniValueCodec, EntryPairsThatAreNotNumbers) {
    const BYTE plainThree[4] = {3, 0, 0, 0};
    const std::wstring plainStruct = EncodeProfileStruct(plainThree, 4);
    const ScrambledIniNumber stored = ScrambleIniNumber(7, 5);
    const std::wstring scrambledHeader = EncodeProfileStruct(stored.header.data(), stored.header.size());
    std::wstring badChecksum = EncodeProfileStruct(stored.value.data(), 4);
    // Flips the last character between '0' and '1', so it always differs from the original and the
    // encoded text no longer checks.
    badChecksum.back() = badChecksum.back() == L'0' ? L'1' : L'0';
    // Each case changes one thing from a valid pair. Under a plain header the value may be decimal
    // text or encoded struct bytes. Numbers beyond 32 bits are refused, as is any 20-digit text
    // even when its value is 1. Text with a non-digit is refused, and so is an empty value. A
    // scrambled header never accepts decimal text, and a text type is refused. The 72-character
    // cut drops the last two characters of the header.
    struct Case {
        const char* description;
        std::wstring header;
        std::wstring value;
        std::optional<DWORD> expected;
    } cases[] = {
        {"plain header, decimal text", HeaderText(4, 0), L"262144", 262144u},
        {"plain header, struct bytes", HeaderText(4, 0), plainStruct, 3u},
        {"plain header, 19 digits beyond 32 bits", HeaderText(4, 0), L"1234567890123456789", std::nullopt},
        {"plain header, 20 digits", HeaderText(4, 0), L"00000000000000000001", std::nullopt},
        {"plain header, not a number", HeaderText(4, 0), L"12a", std::nullopt},
        {"plain header, empty value", HeaderText(4, 0), L"", std::nullopt},
        {"scrambled header, decimal text", HeaderText(4, 1), L"5", std::nullopt},
        {"text type", HeaderText(1, 0), L"5", std::nullopt},
        {"no header", L"", L"5", std::nullopt},
        {"header too short", HeaderText(4, 0).substr(0, 72), L"5", std::nullopt},
        {"value with a wrong checksum", scrambledHeader, badChecksum, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DecodeIniNumber(c.header, c.value), c.expected) << c.description;
    }
}

TEST(IniValueCodec, EncodingMatchesTheProfileStructFunctions) {
    const std::wstring dir = nvtest::ScratchDirectory(L"inicodec");
    const std::wstring path = dir + L"\\a.ini";
    const BYTE bytes[5] = {0x00, 0x7F, 0x80, 0xFF, 0x12};
    // The real Win32 writer is the reference: its file text must equal `EncodeProfileStruct`'s
    // output. The bytes cover 0x00, 0x7F, 0x80 and 0xFF, so sign and boundary handling of each hex
    // pair is exercised.
    ASSERT_TRUE(::WritePrivateProfileStructW(L"Config", L"K", const_cast<BYTE*>(bytes), 5, path.c_str()));
    wchar_t text[64] = {};
    ::GetPrivateProfileStringW(L"Config", L"K", L"", text, 64, path.c_str());
    EXPECT_EQ(std::wstring(text), EncodeProfileStruct(bytes, 5));
    BYTE back[5] = {};
    EXPECT_TRUE(DecodeProfileStruct(text, back, 5));
    EXPECT_EQ(std::memcmp(back, bytes, 5), 0);
}

TEST(IniReader, WrittenNumbersReadBackThroughBothReaders) {
    const std::wstring dir = nvtest::ScratchDirectory(L"inireader");
    const std::wstring path = dir + L"\\log.ini";
    ASSERT_EQ(CObfuscatedIniReader::WriteNumber(path, L"Config", L"MaxSize", 300000), 0u);
    ASSERT_EQ(CObfuscatedIniReader::WriteNumber(path, L"Config", L"Severity", 0), 0u);
    CObfuscatedIniReader reader;
    ASSERT_EQ(reader.Load(path), 0u);
    // Lookups ignore case in both section and key names.
    EXPECT_EQ(reader.ReadNumber(L"config", L"maxsize"), std::optional<DWORD>(300000));
    EXPECT_EQ(reader.ReadNumber(L"Config", L"Severity"), std::optional<DWORD>(0));
    EXPECT_EQ(reader.ReadNumber(L"Config", L"Options"), std::nullopt);
    // `ReadIniNumberDirect` reads the file without a loaded reader, and must agree with it.
    EXPECT_EQ(ReadIniNumberDirect(path, L"Config", L"MaxSize"), std::optional<DWORD>(300000));
    EXPECT_EQ(ReadIniNumberDirect(path, L"Config", L"Options"), std::nullopt);
}

TEST(IniReader, ParsesSectionsKeysAndLongLines) {
    CObfuscatedIniReader reader;
    // The input mixes CR LF and bare LF line ends and a key before any section. It also has padded
    // key and value text, a ';' comment line, a repeated key, and a 2000-character line.
    reader.Parse(L"K=outside\r\n[Config]\r\n  Enable = 0 \r\n; comment=1\r\nEnable=1\r\n[Other]\nEnable=7\n"
                 L"[Long]\nKey=" + std::wstring(2000, L'x') + L"\n");
    ASSERT_NE(reader.Find(L"CONFIG", L"enable"), nullptr);
    // The blanks around key and value are trimmed. The first Enable in the section wins over the
    // later Enable=1.
    EXPECT_EQ(*reader.Find(L"CONFIG", L"enable"), L"0");
    EXPECT_EQ(*reader.Find(L"Other", L"Enable"), L"7");
    EXPECT_EQ(reader.Find(L"Config", L"; comment"), nullptr);
    ASSERT_NE(reader.Find(L"Long", L"Key"), nullptr);
    // The long line is kept to `kMaxLineLength` characters, so the value holds what remains after
    // the four characters of "Key=".
    EXPECT_EQ(reader.Find(L"Long", L"Key")->size(), CBaseIniReader::kMaxLineLength - 4);
}

TEST(IniReader, MissingFileLeavesAnEmptyTable) {
    CObfuscatedIniReader reader;
    reader.Parse(L"[Config]\nEnable=1\n");
    // A failed `Load` also clears what an earlier `Parse` stored.
    EXPECT_EQ(reader.Load(L"C:\\nvtests\\does-not-exist\\log.ini"), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    EXPECT_EQ(reader.Find(L"Config", L"Enable"), nullptr);
}

}  // namespace
