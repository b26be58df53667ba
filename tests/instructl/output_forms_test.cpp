/*
 * Tests the tool's pure parsing and formatting helpers, each fed fixed values and checked against
 * exact strings, numbers or vectors. Most tests are tables of rows run through one helper under a
 * SCOPED_TRACE, so a failure names the row. The helpers work on values, not on the registry or on
 * log files. The run-record case builds UTF-16 file images in memory to stand for the log files
 * before and after a run. Only the access-denied check asks the system for its own message text.
 */
#include "instructl/argument_forms.h"
#include "instructl/console_output.h"
#include "instructl/log_paths.h"
#include "instructl/log_rotation.h"
#include "instructl/outcome.h"
#include "instructl/run_records.h"
#include "instructl/status_report.h"
#include "instructl/value_text.h"
#include "platform/system_message.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <wintrust.h>

namespace instructl {
namespace {

// ParseDword signals acceptance with an empty returned string. The rows pin the 32-bit edge in
// both bases: 4294967295 and 0xffffffff fit, and one more in either base is refused. An empty
// text, a bare 0x, a leading space or sign, and an exponent are refused as well.
TEST(ParseDword, TakesDecimalAndHexWithinThirtyTwoBits) {
    const struct {
        const wchar_t* text;
        bool accepted;
        DWORD value;
    } cases[] = {
        {L"0", true, 0},          {L"4294967295", true, 0xFFFFFFFF}, {L"0xffffffff", true, 0xFFFFFFFF},
        {L"0X1A", true, 26},      {L"4294967296", false, 0},         {L"0x100000000", false, 0},
        {L"99999999999999999999", false, 0}, {L"", false, 0},       {L"0x", false, 0},
        {L" 1", false, 0},        {L"+1", false, 0},                 {L"1e3", false, 0},
    };
    for (const auto& c : cases) {
        // &c - cases is the row's index, so the trace names the failing row.
        SCOPED_TRACE(testing::Message() << "dword case " << (&c - cases));
        // Seeded with 7 so that a refused row can show the output left untouched rather than
        // zeroed.
        DWORD value = 7;
        EXPECT_EQ(ParseDword(c.text, value).empty(), c.accepted);
        EXPECT_EQ(value, c.accepted ? c.value : 7u);
    }
}

// The system text is passed in, so the line is fixed. A trailing CR LF is dropped and an inner CR
// LF becomes one space. Error 5 gets the administrator hint, and an empty text leaves just "error
// N".
TEST(FormatWin32Failure, OneLineWithCodeAndTextAndTheAdministratorForAccessDenied) {
    EXPECT_EQ(FormatWin32Failure(L"cannot write X", ERROR_ACCESS_DENIED, L"Access denied.\r\n"),
              L"NvInstruCtl: cannot write X: error 5: Access denied. (an administrator must run NvInstruCtl.exe)");
    EXPECT_EQ(FormatWin32Failure(L"cannot read Y", ERROR_FILE_NOT_FOUND, L"File not\r\nfound.\r\n"),
              L"NvInstruCtl: cannot read Y: error 2: File not found.");
    EXPECT_EQ(FormatWin32Failure(L"z", 10001, L""), L"NvInstruCtl: z: error 10001");
    // Only checks that the platform helper returns some text, since the wording comes from the
    // system.
    EXPECT_FALSE(Plinth::SystemMessageLine(ERROR_ACCESS_DENIED).empty());
}

TEST(FormatRegistryValue, ShowsEachTypeReadably) {
    const DWORD one = 1;
    const ULONGLONG big = 0x100000000ull;
    const wchar_t text[] = L"ab c";
    // Two null-terminated strings plus the literal's own terminator, so the data ends in the
    // double null a multi-string needs.
    const wchar_t multi[] = L"x\0yz\0";
    const BYTE bytes[] = {0x01, 0xAB};
    // Takes any pointer so a DWORD, a QWORD and the arrays can share one call form.
    const auto format = [](DWORD type, const void* data, size_t size) {
        return FormatRegistryValue(type, static_cast<const BYTE*>(data), size);
    };
    // A DWORD shows eight hex digits and a QWORD sixteen, after the decimal value.
    EXPECT_EQ(format(REG_DWORD, &one, sizeof(one)), L"REG_DWORD 1 (0x00000001)");
    EXPECT_EQ(format(REG_QWORD, &big, sizeof(big)), L"REG_QWORD 4294967296 (0x0000000100000000)");
    // sizeof(text) includes the terminating null, which does not appear in the output.
    EXPECT_EQ(format(REG_SZ, text, sizeof(text)), L"REG_SZ ab c");
    EXPECT_EQ(format(REG_MULTI_SZ, multi, sizeof(multi)), L"REG_MULTI_SZ \"x\" \"yz\"");
    EXPECT_EQ(format(REG_BINARY, bytes, sizeof(bytes)), L"REG_BINARY 01 ab");
    // Two bytes under REG_DWORD are not a DWORD, so the value falls back to the byte listing used
    // for REG_BINARY.
    EXPECT_EQ(format(REG_DWORD, bytes, sizeof(bytes)), L"REG_DWORD 01 ab");
}

// The prefix and the .log extension match without regard to case. At least three digits must
// follow the prefix directly: four are taken, while two digits or any other character are not.
TEST(RotationIndex, TakesTheLogsOwnFilesOnly) {
    EXPECT_EQ(RotationIndex(L"NvLMInstru000.log", L"NvLMInstru"), std::optional<DWORD>(0));
    EXPECT_EQ(RotationIndex(L"nvlminstru012.LOG", L"NvLMInstru"), std::optional<DWORD>(12));
    EXPECT_EQ(RotationIndex(L"NvLMInstru1234.log", L"NvLMInstru"), std::optional<DWORD>(1234));
    EXPECT_FALSE(RotationIndex(L"NvLMInstru_x000.log", L"NvLMInstru"));
    EXPECT_FALSE(RotationIndex(L"NvLMInstru00.log", L"NvLMInstru"));
    EXPECT_FALSE(RotationIndex(L"Other000.log", L"NvLMInstru"));
    EXPECT_FALSE(RotationIndex(L"NvLMInstru000.txt", L"NvLMInstru"));
}

TEST(OldestFirst, OrdersByTimeThenByTheRotationAfterTheCurrentFile) {
    // Equal times: the file after LastLogIdx is the oldest.
    EXPECT_EQ(OldestFirst({{0, 5}, {1, 5}, {2, 5}}, 0), (std::vector<DWORD>{1, 2, 0}));
    // With last index 2 the next file wraps to 0, so equal times give 0, 1, 2.
    EXPECT_EQ(OldestFirst({{0, 5}, {1, 5}, {2, 5}}, 2), (std::vector<DWORD>{0, 1, 2}));
    // With no last index, equal times fall back to ascending index whatever the input order.
    EXPECT_EQ(OldestFirst({{2, 5}, {0, 5}, {1, 5}}, std::nullopt), (std::vector<DWORD>{0, 1, 2}));
    // A file left from a longer rotation is as old as its time says.
    EXPECT_EQ(OldestFirst({{0, 30}, {1, 40}, {4, 10}, {2, 20}}, 1), (std::vector<DWORD>{4, 2, 0, 1}));
}

TEST(SplitLogLines, DropsLineEndsAndKeepsAnUnfinishedLastLine) {
    // Only \n ends a line, and just one CR before it is removed, so c\r\r\n keeps a CR. The final
    // d has no line end but is still returned.
    EXPECT_EQ(SplitLogLines(L"a\r\nb\nc\r\r\nd"), (std::vector<std::wstring>{L"a", L"b", L"c\r", L"d"}));
    EXPECT_EQ(SplitLogLines(L""), std::vector<std::wstring>{});
    // An empty text gives no lines, but a lone line end gives one empty line.
    EXPECT_EQ(SplitLogLines(L"\r\n"), std::vector<std::wstring>{L""});
}

TEST(ToUtf8Replacing, EncodesPairsAndReplacesLoneSurrogates) {
    EXPECT_EQ(ToUtf8Replacing(L"a\x00E9\x20AC"), "a\xC3\xA9\xE2\x82\xAC");
    // A high and a low surrogate in order are one code point and become a four-byte sequence.
    EXPECT_EQ(ToUtf8Replacing(L"\xD83D\xDE00"), "\xF0\x9F\x98\x80");
    const std::string replacement = "\xEF\xBF\xBD";
    EXPECT_EQ(ToUtf8Replacing(L"x\xD800"), "x" + replacement);
    // A low surrogate before a high one is no pair, so each is replaced on its own.
    EXPECT_EQ(ToUtf8Replacing(L"\xDC00\xD800y"), replacement + replacement + "y");
    // The length is given explicitly so the embedded null is encoded rather than ending the text.
    EXPECT_EQ(ToUtf8Replacing(std::wstring(L"\0z", 2)), std::string("\0z", 2));
}

// A path with no root prefix is taken under HKEY_LOCAL_MACHINE. A root name is recognised only
// when followed by a backslash or the end, so HKLMSOFTWARE is refused as a whole.
TEST(ParseRegistryKeyPath, TakesTheTwoRootsAndRefusesOtherRoots) {
    const struct {
        const wchar_t* text;
        const wchar_t* refusal;  // null: accepted
        HKEY root;
        const wchar_t* path;
    } cases[] = {
        {L"HKLM\\SOFTWARE\\X", nullptr, HKEY_LOCAL_MACHINE, L"SOFTWARE\\X"},
        {L"hkey_current_user\\Software", nullptr, HKEY_CURRENT_USER, L"Software"},
        {L"HKCU", nullptr, HKEY_CURRENT_USER, L""},
        {L"SOFTWARE\\Norvane", nullptr, HKEY_LOCAL_MACHINE, L"SOFTWARE\\Norvane"},
        {L"HKLN\\SOFTWARE", L"unknown root 'HKLN'", nullptr, nullptr},
        {L"HKEY_USERS\\.DEFAULT", L"unknown root 'HKEY_USERS'", nullptr, nullptr},
        {L"HKLMSOFTWARE", L"unknown root 'HKLMSOFTWARE'", nullptr, nullptr},
        {L"", L"the key is empty", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "key case " << (&c - cases));
        HKEY root = nullptr;
        // Starting with "untouched" lets a refusal show that the path was never written.
        std::wstring path = L"untouched";
        const std::wstring refusal = ParseRegistryKeyPath(c.text, root, path);
        if (c.refusal == nullptr) {
            EXPECT_EQ(refusal, L"");
            EXPECT_EQ(root, c.root);
            EXPECT_EQ(path, c.path);
        } else {
            // rfind(prefix, 0) == 0 is a prefix test, so only the start of the refusal is
            // compared.
            EXPECT_EQ(refusal.rfind(c.refusal, 0), 0u) << std::string(refusal.begin(), refusal.end());
            EXPECT_EQ(path, L"untouched");
        }
    }
}

TEST(LogPathRefusal, KeepsEveryPathOfTheLogBelowMaxPath) {
    const std::wstring root = L"C:\\ProgramData\\Norvane\\NVLOGS\\G\\";
    // The longest file: the name, three digits and ".log".
    const std::wstring fits(MAX_PATH - 1 - root.size() - 1 - 7, L'n');
    EXPECT_EQ(LogPathRefusal(root + L"f", L"f"), L"");
    // fits is 219 characters, so the folder root + fits is 251 characters, over 247.
    EXPECT_THAT(LogPathRefusal(root + fits, fits), testing::HasSubstr(L"too long")) << "the folder itself is over 247";
    const std::wstring folder247 = root + std::wstring(247 - root.size(), L'f');
    // 247 + 1 + 1 + 7 = 256 fits. One more folder character breaks the 247 limit even though the
    // file path would fit.
    EXPECT_EQ(LogPathRefusal(folder247, L"f"), L"");
    EXPECT_THAT(LogPathRefusal(folder247 + L"g", L"g"), testing::HasSubstr(L"too long"));
    const std::wstring shortFolder = L"C:\\L";
    // 4 + 1 + 247 + 7 = 259 = MAX_PATH - 1, the longest accepted path; one more name character
    // reaches 260 and is refused.
    const std::wstring longestName(MAX_PATH - 1 - shortFolder.size() - 1 - 7, L'n');
    EXPECT_EQ(LogPathRefusal(shortFolder, longestName), L"");
    EXPECT_THAT(LogPathRefusal(shortFolder, longestName + L"n"), testing::HasSubstr(L"too long"));
    EXPECT_EQ(TemporaryIniName(0x1ABCD).size(), kTemporaryIniNameLength);
    // Only the low 16 bits appear, as four uppercase hex digits, which keeps the name's length
    // fixed.
    EXPECT_EQ(TemporaryIniName(0x1ABCD), L"iniABCD.tmp");
}

// Each trust verdict gets its own reason in the text, and an unknown code is shown in hex. The
// JSON carries the verdict as a decimal number ahead of its text.
TEST(StatusText, TrustRefusalsCarryTheirReason) {
    const struct {
        DWORD verdict;
        const wchar_t* text;
    } cases[] = {
        {ERROR_BAD_EXE_FORMAT, L"trust check: refused, error 193: not a 64-bit DLL (PE32+ image)\n"},
        {static_cast<DWORD>(TRUST_E_NOSIGNATURE),
         L"trust check: refused, error 2148204800: not signed, but the program is\n"},
        {static_cast<DWORD>(CRYPT_E_SIGNER_NOT_FOUND), L": signed by another signer than the program\n"},
        {0x80001234u, L": the signature check refused it (0x80001234)\n"},
        {ERROR_LOCK_VIOLATION, L": the file could not be opened or read\n"},
    };
    for (const auto& c : cases) {
        StatusReport report;
        // The second DLL is always accepted, so its line can be checked alongside every row.
        report.nvUtil = {L"C:\\P\\NvUtil.dll", c.verdict};
        report.nvInstru = {L"C:\\S\\NvInstru.dll", ERROR_SUCCESS};
        const std::wstring text = FormatStatusText(report);
        EXPECT_THAT(text, testing::HasSubstr(c.text));
        EXPECT_THAT(text, testing::HasSubstr(L"NvInstru.dll, trust check: accepted\n"));
        EXPECT_THAT(FormatStatusJson(report),
                    testing::HasSubstr(L",\"trust\":" + std::to_wstring(c.verdict) + L",\"trustText\":\""));
    }
}

// On Windows wchar_t is two bytes, so this is the raw UTF-16 file. mark=false is for text appended
// to a file that already starts with a byte order mark.
std::string Utf16File(const std::wstring& text, bool mark = true) {
    const std::wstring all = (mark ? L"\xFEFF" : L"") + text;
    return std::string(reinterpret_cast<const char*>(all.data()), all.size() * sizeof(wchar_t));
}

// A file counts as appended to only if it still starts with the remembered bytes, and then just
// the tail is new. A file that no longer starts that way was emptied and rewritten, so all of it
// is new. Lines come out oldest file first.
TEST(RunRecords, OnlyWhatTheRunAppendedOrWroteAnewIsItsOwn) {
    const std::string full = Utf16File(L"old 0\r\nold 0b\r\n");
    const struct {
        const char* name;
        std::vector<LogFileBefore> before;
        std::vector<LogFileAfter> after;
        std::optional<DWORD> lastLogIdx;
        std::vector<std::wstring> lines;
    } cases[] = {
        {"appended to the current file",
         {Remember(0, full)},
         {{0, 5, full + Utf16File(L"new\r\n", false)}},
         0,
         {L"new"}},
        {"untouched", {Remember(0, full)}, {{0, 5, full}}, 0, {}},
        {"a new log", {}, {{0, 5, Utf16File(L"a\r\nb\r\n")}}, std::nullopt, {L"a", L"b"}},
        {"rotated into a file it emptied",
         {Remember(0, full), Remember(1, Utf16File(L"stale 1 that is longer than the new text\r\n"))},
         {{0, 5, full + Utf16File(L"end of 0\r\n", false)}, {1, 6, Utf16File(L"x\r\n")}},
         1,
         {L"end of 0", L"x"}},
        {"emptied and grown past its old size",
         {Remember(2, Utf16File(L"s\r\n"))},
         {{2, 5, Utf16File(L"new and longer\r\n")}},
         2,
         {L"new and longer"}},
        {"rotated back to file 0",
         {Remember(0, Utf16File(L"old 0\r\n")), Remember(1, full)},
         {{0, 6, Utf16File(L"y\r\n")}, {1, 5, full + Utf16File(L"z\r\n", false)}},
         0,
         {L"z", L"y"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LinesWritten(c.before, c.after, c.lastLogIdx), c.lines);
    }
    // RunSummary returns the first line holding the summary marker, cut to start at it, or an
    // empty string when no line does.
    EXPECT_EQ(RunSummary({L"a", L"12/06/2026 ... $ Run summary : reported 1, launched 0", L"b"}),
              L"Run summary : reported 1, launched 0");
    EXPECT_EQ(RunSummary({L"a", L"b"}), L"");
}

}  // namespace
}  // namespace instructl
