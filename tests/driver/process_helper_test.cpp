/*
 * Tests CNvProcessHelper. DisplayText quotes the program path and appends the command line,
 * cutting the result at 1039 characters. _CreateProcessAndWaitEx returns the Win32 error when no
 * process starts, logging start, end and failure records. Null arguments are refused before
 * anything is logged.
 */
#include "driver/process_helper.h"

#include "tests/support/record_capture.h"
#include "tests/support/test_env.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using nvtest::LogEntry;

// Every record the helper writes here, start and end included, carries this level.
constexpr DWORD kError = 4;

// The quoted "C:\p.exe" plus a space takes 11 characters, so 1028 of the command line fit: 11 +
// 1028 = 1039. With 1029, one character is cut.
TEST(CNvProcessHelper, DisplayTextIsCutAt1039Characters) {
    const struct {
        const char* description;
        std::wstring commandLine;
        std::wstring expected;
    } cases[] = {
        {"short", L" a b", L"\"C:\\p.exe\"  a b"},
        {"exactly the limit", std::wstring(1028, L'x'), L"\"C:\\p.exe\" " + std::wstring(1028, L'x')},
        {"one over the limit", std::wstring(1029, L'x'), L"\"C:\\p.exe\" " + std::wstring(1028, L'x')},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CNvProcessHelper::DisplayText(L"C:\\p.exe", c.commandLine.c_str()), c.expected) << c.description;
}

TEST(CNvProcessHelper, AMissingProgramAnswers2AndLogsTheFailure) {
    // No program exists in the scratch directory, so process creation fails with 2 (file not
    // found).
    const std::wstring program = nvtest::ScratchDirectory(L"helper") + L"\\NvUICnt.exe";
    std::wstring commandLine = L" \"C:\\x.dll\" /dummy /event=20";
    const std::wstring display = L"\"" + program + L"\"  \"C:\\x.dll\" /dummy /event=20";
    const nvtest::RecordCapture capture;
    CNvProcessHelper helper;
    // data() passes a writable buffer, since the helper takes the command line as a mutable
    // string.
    EXPECT_EQ(helper._CreateProcessAndWaitEx(program.c_str(), commandLine.data()), 2u);
    EXPECT_THAT(capture.Records(), testing::ElementsAre(LogEntry{kError, L"Start Create Process. Program : " + display},
                                                        LogEntry{kError, L"End Create Process. Program : " + display},
                                                        LogEntry{kError, L"Create Process failed. Error code = 2"}));
}

TEST(CNvProcessHelper, ANullArgumentStartsNothing) {
    wchar_t commandLine[] = L" x";
    const nvtest::RecordCapture capture;
    CNvProcessHelper helper;
    // A null program and a null command line are each refused with ERROR_INVALID_PARAMETER and no
    // record.
    EXPECT_EQ(helper._CreateProcessAndWaitEx(nullptr, commandLine), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(helper._CreateProcessAndWaitEx(L"C:\\windows\\system32\\cmd.exe", nullptr),
              static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_TRUE(capture.Records().empty());
}

}  // namespace
