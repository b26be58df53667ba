/*
 * Checks QueryRegistryValue, which opens a key by path under a root and reads one value. Text
 * comes back as wide, terminated text, even when it is stored without a terminator or in the
 * scrambled form. Its flags select the scrambled form and the registry view, and
 * QueryRegistryAccess turns those flags into the access mask used to open the key. Names pass
 * through the narrow code page, and a name that cannot be translated is refused. One test replaces
 * the narrow raw-read hook to script a value that the system would not hand out unterminated.
 */
#include "platform/query_registry_value.h"
#include "platform/registry/flat_reg_key.h"
#include "platform/registry/whole_value.h"

#include "tests/support/test_env.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

TEST(QueryRegistryAccess, ThirtyTwoBitViewWinsOverSixtyFour) {
    const struct {
        DWORD flags;
        REGSAM expected;
    } cases[] = {
        {0, 0x20019}, {kQueryScrambled, 0x20019}, {kQueryView32, 0x20219},
        {kQueryView64, 0x20119}, {kQueryView32 | kQueryView64, 0x20219},
    };
    for (const auto& c : cases) EXPECT_EQ(QueryRegistryAccess(c.flags), c.expected) << "flags " << c.flags;
}

class QueryRegistryValueTest : public ::testing::Test {
protected:
    nvtest::ScratchKey key_{HKEY_LOCAL_MACHINE, L"SOFTWARE\\NorvaneTests"};
};

TEST_F(QueryRegistryValueTest, TextComesBackAsTerminatedWideText) {
    const struct {
        const char* description;
        DWORD type;
        DWORD storedBytes;
    } cases[] = {
        {"text stored with its terminator", REG_SZ, 8},
        // Writers need not store the terminator; callers still get one.
        {"text stored without a terminator", REG_SZ, 6},
        {"expandable text stored without a terminator", REG_EXPAND_SZ, 6},
    };
    for (const auto& c : cases) {
        // The raw write stores exactly storedBytes, so 6 leaves the terminator off.
        key_.SetValue(L"", L"text", c.type, L"abc", c.storedBytes);
        wchar_t buffer[8] = {L'#', L'#', L'#', L'#', L'#', L'#', L'#', L'#'};
        DWORD type = 0, size = 8;
        ASSERT_EQ(QueryRegistryValue(HKEY_LOCAL_MACHINE, key_.Path().c_str(), L"text", &type, buffer, &size, 0), 0u)
            << c.description;
        EXPECT_EQ(type, c.type) << c.description;
        // Either way the caller gets 8 bytes: "abc" plus the terminator added on read.
        EXPECT_EQ(size, 8u) << c.description;
        EXPECT_STREQ(buffer, L"abc") << c.description;
    }
}

// Windows hands REG_SZ out as stored; Wine adds a terminator of its own, so
// the raw read is scripted here.
LSTATUS WINAPI ReadUnterminatedText(HKEY, LPCSTR, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD size) {
    // Three narrow bytes with no terminator.
    static const char stored[] = {'a', 'b', 'c'};
    if (type) *type = REG_SZ;
    // The hook follows the narrow raw-read rules: data without a size is an error, and a null data
    // pointer asks only for the size.
    if (size == nullptr) return data ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
    const DWORD room = *size;
    *size = sizeof stored;
    if (data == nullptr) return ERROR_SUCCESS;
    // It reports the needed size even when the buffer is too small.
    if (room < sizeof stored) return ERROR_MORE_DATA;
    std::memcpy(data, stored, sizeof stored);
    return ERROR_SUCCESS;
}

TEST_F(QueryRegistryValueTest, TextStoredWithoutTerminatorIsTerminatedAndCounted) {
    // The key's contents do not matter here; while the hook is in place, the reader sees only its
    // three bytes.
    key_.SetString(L"", L"text", L"placeholder");
    auto& rawRead = Plinth::detail::NarrowQueryValue();
    const auto saved = rawRead;
    // The hook is restored before the assertions below, because a failing ASSERT returns early and
    // would leave it in place for later tests.
    rawRead = &ReadUnterminatedText;
    wchar_t buffer[8] = {L'#', L'#', L'#', L'#', L'#', L'#', L'#', L'#'};
    DWORD type = 0, size = sizeof buffer;
    const DWORD answer =
        QueryRegistryValue(HKEY_LOCAL_MACHINE, key_.Path().c_str(), L"text", &type, buffer, &size, 0);
    rawRead = saved;
    ASSERT_EQ(answer, 0u);
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    // The three narrow bytes become four wide characters, terminator included, which is 8 bytes.
    EXPECT_EQ(size, 8u);
    EXPECT_EQ(std::wstring(buffer, 4), std::wstring(L"abc", 4));
}

TEST_F(QueryRegistryValueTest, TextThatDoesNotFitAnswersMoreData) {
    key_.SetString(L"", L"text", L"abc");
    wchar_t buffer[8] = {};
    // "abc" needs 8 bytes with its terminator; 6 bytes of room is too few.
    DWORD type = 0, size = 6;
    EXPECT_EQ(QueryRegistryValue(HKEY_LOCAL_MACHINE, key_.Path().c_str(), L"text", &type, buffer, &size, 0),
              static_cast<DWORD>(ERROR_MORE_DATA));
}

// The flat key converts only REG_SZ; expandable text used to come back narrow.
TEST_F(QueryRegistryValueTest, ExpandableTextComesBackAsWideTextToo) {
    // Ten bytes: "%ab%" plus a terminator, both in wide form.
    key_.SetValue(L"", L"path", REG_EXPAND_SZ, L"%ab%", 10);
    wchar_t buffer[8] = {};
    DWORD type = 0, size = 10;
    ASSERT_EQ(QueryRegistryValue(HKEY_LOCAL_MACHINE, key_.Path().c_str(), L"path", &type, buffer, &size, 0), 0u);
    EXPECT_EQ(type, static_cast<DWORD>(REG_EXPAND_SZ));
    EXPECT_EQ(size, 10u);
    EXPECT_STREQ(buffer, L"%ab%");
    size = 8;
    EXPECT_EQ(QueryRegistryValue(HKEY_LOCAL_MACHINE, key_.Path().c_str(), L"path", &type, buffer, &size, 0),
              static_cast<DWORD>(ERROR_MORE_DATA));
    // The refused read still reports the 10 bytes needed.
    EXPECT_EQ(size, 10u);
}

// The narrow form of "abc" fits four bytes, its wide form does not.
TEST_F(QueryRegistryValueTest, ExpandableTextThatDoesNotFitLeavesTheBufferAlone) {
    // Stored wide with its terminator, this is 8 bytes; the caller's buffer is a single 4-byte
    // DWORD.
    key_.SetValue(L"", L"path", REG_EXPAND_SZ, L"abc", 8);
    DWORD buffer = 0x23232323;
    DWORD type = 0, size = sizeof buffer;
    EXPECT_EQ(QueryRegistryValue(HKEY_LOCAL_MACHINE, key_.Path().c_str(), L"path", &type, &buffer, &size, 0),
              static_cast<DWORD>(ERROR_MORE_DATA));
    EXPECT_EQ(size, 8u);
    // The buffer keeps its fill pattern, so no part of the narrow form was copied before the size
    // was checked.
    EXPECT_EQ(buffer, 0x23232323u);
}

// Scrambled text is kept as UTF-8; expandable text used to come back in it.
TEST_F(QueryRegistryValueTest, ScrambledTextComesBackAsWideText) {
    Plinth::FlatRegKey writer;
    const std::string path(key_.Path().begin(), key_.Path().end());
    ASSERT_EQ(writer.Create(path.c_str(), nullptr, 0, KEY_ALL_ACCESS), 0u);
    const DWORD number = 7;
    // The text is handed over wide and the path narrow; both must come back as wide text.
    ASSERT_EQ(writer.SetValue("text", REG_SZ, L"abc", 8, Plinth::FlatRegKey::kScrambled, true), 0u);
    ASSERT_EQ(writer.SetValue("path", REG_EXPAND_SZ, "%ab%", 5, Plinth::FlatRegKey::kScrambled, false), 0u);
    ASSERT_EQ(writer.SetValue("number", REG_DWORD, &number, sizeof number, Plinth::FlatRegKey::kScrambled, false),
              0u);
    const struct {
        const wchar_t* name;
        DWORD type;
        std::vector<BYTE> bytes;
    } cases[] = {
        {L"text", REG_SZ, {'a', 0, 'b', 0, 'c', 0, 0, 0}},
        {L"path", REG_EXPAND_SZ, {'%', 0, 'a', 0, 'b', 0, '%', 0, 0, 0}},
        {L"number", REG_DWORD, {7, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        BYTE buffer[16] = {};
        DWORD type = 0, size = sizeof buffer;
        ASSERT_EQ(QueryRegistryValue(HKEY_LOCAL_MACHINE, key_.Path().c_str(), c.name, &type, buffer, &size,
                                     kQueryScrambled),
                  0u)
            << c.name;
        EXPECT_EQ(type, c.type) << c.name;
        EXPECT_EQ(std::vector<BYTE>(buffer, buffer + size), c.bytes) << c.name;
    }
}

TEST_F(QueryRegistryValueTest, DwordComesBackAsItsFourBytes) {
    key_.SetDword(L"", L"number", 0xFFFFFFFEu);
    DWORD value = 0, type = 0, size = sizeof value;
    ASSERT_EQ(QueryRegistryValue(HKEY_LOCAL_MACHINE, key_.Path().c_str(), L"number", &type, &value, &size, 0), 0u);
    EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(size, 4u);
    // All four bytes come back unchanged, with no conversion.
    EXPECT_EQ(value, 0xFFFFFFFEu);
}

// The root here is the scratch key's own handle, so a null or empty path reads that key directly.
TEST_F(QueryRegistryValueTest, AbsentPathReadsTheRootAndAbsentNameTheDefaultValue) {
    key_.SetString(L"", L"", L"default");
    key_.SetString(L"", L"named", L"n");
    const struct {
        const char* description;
        const wchar_t* path;
        const wchar_t* name;
        const wchar_t* expected;
    } cases[] = {
        {"null path", nullptr, L"named", L"n"},
        {"empty path", L"", L"named", L"n"},
        {"null name", nullptr, nullptr, L"default"},
        {"empty name", L"", L"", L"default"},
    };
    for (const auto& c : cases) {
        wchar_t buffer[16] = {};
        DWORD type = 0, size = sizeof buffer;
        EXPECT_EQ(QueryRegistryValue(key_.Get(), c.path, c.name, &type, buffer, &size, 0), 0u) << c.description;
        EXPECT_STREQ(buffer, c.expected) << c.description;
    }
}

TEST_F(QueryRegistryValueTest, MissingKeyOrValueAnswersNotFound) {
    DWORD value = 0, type = 0, size = sizeof value;
    EXPECT_EQ(QueryRegistryValue(HKEY_LOCAL_MACHINE, (key_.Path() + L"\\absent").c_str(), L"x", &type, &value,
                                 &size, 0),
              static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    size = sizeof value;
    EXPECT_EQ(QueryRegistryValue(HKEY_LOCAL_MACHINE, key_.Path().c_str(), L"absent", &type, &value, &size, 0),
              static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

// Key paths and value names travel in the thread's ANSI code page. A
// character it cannot hold is refused instead of being replaced by "?",
// which could name another key or value.
TEST_F(QueryRegistryValueTest, NamesTheCodePageCannotHoldAreRefused) {
    // The value named "a?b" holds the wrong data, so translating the CJK character to "?" would
    // read it.
    key_.SetString(L"", L"a?b", L"wrong value");
    wchar_t buffer[16] = {};
    DWORD type = 0, size = sizeof buffer;
    EXPECT_EQ(QueryRegistryValue(HKEY_LOCAL_MACHINE, key_.Path().c_str(), L"a\u4e2db", &type, buffer, &size, 0),
              static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
    // A refused name leaves the buffer untouched.
    EXPECT_STREQ(buffer, L"");
}

TEST(QueryRegistryValueView, FlagsChooseTheRegistryView) {
    // This key is opened in the 32-bit view of the registry.
    nvtest::ScratchKey key32(HKEY_LOCAL_MACHINE, L"SOFTWARE\\NorvaneTests", KEY_WOW64_32KEY);
    // Written through the key's own handle: ScratchKey::SetValue writes by
    // path, which lands in the 64-bit view.
    const DWORD where = 32;
    ASSERT_EQ(::RegSetValueExW(key32.Get(), L"where", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&where),
                               sizeof where),
              ERROR_SUCCESS);
    const struct {
        const char* description;
        DWORD flags;
        DWORD expected;
    } cases[] = {
        {"32-bit view", kQueryView32, ERROR_SUCCESS},
        {"both views asked: 32 wins", kQueryView32 | kQueryView64, ERROR_SUCCESS},
        {"64-bit view", kQueryView64, ERROR_FILE_NOT_FOUND},
        {"no view flag: the native one", 0, ERROR_FILE_NOT_FOUND},
    };
    for (const auto& c : cases) {
        DWORD value = 0, type = 0, size = sizeof value;
        EXPECT_EQ(QueryRegistryValue(HKEY_LOCAL_MACHINE, key32.Path().c_str(), L"where", &type, &value, &size,
                                     c.flags),
                  c.expected)
            << c.description;
        // The value is checked only where it was found; the other cases leave it at 0.
        if (c.expected == ERROR_SUCCESS) {
            EXPECT_EQ(value, 32u) << c.description;
        }
    }
}

}  // namespace
