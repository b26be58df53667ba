#include "instructl/argument_forms.h"
#include "instructl/log_rotation.h"
#include "instructl/outcome.h"
#include "instructl/value_text.h"

#include <gtest/gtest.h>

namespace instructl {
namespace {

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
        SCOPED_TRACE(testing::Message() << "dword case " << (&c - cases));
        DWORD value = 7;
        EXPECT_EQ(ParseDword(c.text, value).empty(), c.accepted);
        EXPECT_EQ(value, c.accepted ? c.value : 7u);
    }
}

TEST(FormatWin32Failure, OneLineWithCodeAndTextAndTheAdministratorForAccessDenied) {
    EXPECT_EQ(FormatWin32Failure(L"cannot write X", ERROR_ACCESS_DENIED, L"Access denied.\r\n"),
              L"NvInstruCtl: cannot write X: error 5: Access denied. (an administrator must run NvInstruCtl.exe)");
    EXPECT_EQ(FormatWin32Failure(L"cannot read Y", ERROR_FILE_NOT_FOUND, L"File not\r\nfound.\r\n"),
              L"NvInstruCtl: cannot read Y: error 2: File not found.");
    EXPECT_EQ(FormatWin32Failure(L"z", 10001, L""), L"NvInstruCtl: z: error 10001");
    EXPECT_FALSE(SystemMessageText(ERROR_ACCESS_DENIED).empty());
}

TEST(FormatRegistryValue, ShowsEachTypeReadably) {
    const DWORD one = 1;
    const ULONGLONG big = 0x100000000ull;
    const wchar_t text[] = L"ab c";
    const wchar_t multi[] = L"x\0yz\0";
    const BYTE bytes[] = {0x01, 0xAB};
    const auto format = [](DWORD type, const void* data, size_t size) {
        return FormatRegistryValue(type, static_cast<const BYTE*>(data), size);
    };
    EXPECT_EQ(format(REG_DWORD, &one, sizeof(one)), L"REG_DWORD 1 (0x00000001)");
    EXPECT_EQ(format(REG_QWORD, &big, sizeof(big)), L"REG_QWORD 4294967296 (0x0000000100000000)");
    EXPECT_EQ(format(REG_SZ, text, sizeof(text)), L"REG_SZ ab c");
    EXPECT_EQ(format(REG_MULTI_SZ, multi, sizeof(multi)), L"REG_MULTI_SZ \"x\" \"yz\"");
    EXPECT_EQ(format(REG_BINARY, bytes, sizeof(bytes)), L"REG_BINARY 01 ab");
    EXPECT_EQ(format(REG_DWORD, bytes, sizeof(bytes)), L"REG_DWORD 01 ab");
}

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
    EXPECT_EQ(OldestFirst({{0, 5}, {1, 5}, {2, 5}}, 2), (std::vector<DWORD>{0, 1, 2}));
    EXPECT_EQ(OldestFirst({{2, 5}, {0, 5}, {1, 5}}, std::nullopt), (std::vector<DWORD>{0, 1, 2}));
    // A file left from a longer rotation is as old as its time says.
    EXPECT_EQ(OldestFirst({{0, 30}, {1, 40}, {4, 10}, {2, 20}}, 1), (std::vector<DWORD>{4, 2, 0, 1}));
}

TEST(SplitLogLines, DropsLineEndsAndKeepsAnUnfinishedLastLine) {
    EXPECT_EQ(SplitLogLines(L"a\r\nb\nc\r\r\nd"), (std::vector<std::wstring>{L"a", L"b", L"c\r", L"d"}));
    EXPECT_EQ(SplitLogLines(L""), std::vector<std::wstring>{});
    EXPECT_EQ(SplitLogLines(L"\r\n"), std::vector<std::wstring>{L""});
}

}  // namespace
}  // namespace instructl
