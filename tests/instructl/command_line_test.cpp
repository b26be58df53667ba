/*
 * Checks ParseCommandLine, which turns the tool's argument list into either a Command or a
 * one-line refusal text. The table test feeds each refused form and matches part of its refusal.
 * The other tests parse accepted forms through Parsed and read the resulting Command's fields: its
 * kind, log folder, setting changes, event values and flags. Only parsing is exercised; no command
 * is run.
 */
#include "instructl/command_line.h"

#include <gtest/gtest.h>

namespace instructl {
namespace {

// A well-formed braced GUID. The malformed add-event cases below are this one with its last digit
// dropped, with that digit replaced by G, or with its opening brace removed.
constexpr wchar_t kGuid[] = L"{139852FD-073E-49bb-AD50-8F4BD63DF491}";

// Returns the parsed command, failing the test with the refusal text when there is none. The empty
// Command returned in that case only lets the caller's expectations go on and fail on their own.
Command Parsed(const std::vector<std::wstring>& arguments) {
    const ParsedCommandLine parsed = ParseCommandLine(arguments);
    EXPECT_TRUE(parsed.command.has_value()) << parsed.refusal;
    return parsed.command.value_or(Command{});
}

// Every form the tool refuses gets one line naming what is wrong, and no
// command: nothing runs, so nothing can change.
TEST(ParseCommandLine, RefusesBadInputWithOneLineNamingTheFault) {
    // Each case pairs an argument list with a fragment the refusal must contain, so the wording
    // around it can change. A repeated flag, an extra argument and a wrong count are all refused,
    // as are numbers past a DWORD, such as 4294967296.
    const struct {
        std::vector<std::wstring> arguments;
        const wchar_t* expected;  // part of the refusal
    } cases[] = {
        {{}, L"missing command"},
        {{L"frobnicate"}, L"unknown command 'frobnicate'"},
        {{L"status", L"--yaml"}, L"status: unexpected argument '--yaml'"},
        {{L"status", L"--json", L"--json"}, L"status: unexpected argument '--json'"},
        {{L"logging"}, L"logging: missing argument"},
        {{L"logging", L"both"}, L"unknown mechanism 'both'"},
        {{L"logging", L"file", L"etw"}, L"wrong number of arguments"},
        {{L"log-config"}, L"log-config: missing argument"},
        {{L"log-config", L"NvLumoAct\\NvLMInstru", L"Severity"}, L"'Severity' has no '='"},
        {{L"log-config", L"NvLumoAct\\NvLMInstru", L"Colour=1"}, L"unknown setting 'Colour'"},
        {{L"log-config", L"NvLumoAct\\NvLMInstru", L"Severity=x"}, L"'x' is not a number"},
        {{L"log-config", L"NvLumoAct\\NvLMInstru", L"MaxEntries=4294967296"}, L"out of range (0 to 4294967295)"},
        {{L"log-config", L"NvLumoAct\\NvLMInstru", L"Severity=7"},
         L"Severity=7 is out of range (the log accepts 0 to 6)"},
        {{L"log-config", L"NvInstru\\NvLMInstru", L"Severity=6"}, L"the library's log accepts 0 to 5"},
        {{L"log-config", L"common", L"MaxSize=1048576"}, L"both logs accept 262144 to 512000"},
        {{L"log-config", L"NvLumoAct\\NvLMInstru", L"Severity=1", L"severity=2"}, L"Severity is given twice"},
        {{L"log-config", L"..\\Windows", L"Severity=1"}, L"not a log folder"},
        {{L"show-log", L"--tail"}, L"show-log: missing argument"},
        {{L"show-log", L"--tail", L"-1"}, L"not a number"},
        {{L"show-log", L"common"}, L"'common' is not a log"},
        {{L"show-log", L"a", L"b"}, L"unexpected argument 'b'"},
        {{L"connectivity"}, L"connectivity: missing argument"},
        {{L"connectivity", L"assume"}, L"connectivity assume: missing argument"},
        {{L"connectivity", L"assume", L"maybe"}, L"unknown choice 'maybe'"},
        {{L"connectivity", L"probe", L"on"}, L"unknown subcommand 'probe'"},
        {{L"service-url"}, L"service-url: missing argument"},
        {{L"add-event"}, L"add-event: missing argument"},
        {{L"add-event", kGuid}, L"add-event: missing argument"},
        {{L"add-event", L"{1234}", L"E"}, L"malformed GUID '{1234}'"},
        {{L"add-event", L"{139852FD-073E-49bb-AD50-8F4BD63DF49}", L"E"}, L"malformed GUID"},
        {{L"add-event", L"{139852FD-073E-49bb-AD50-8F4BD63DF49G}", L"E"}, L"malformed GUID"},
        {{L"add-event", L"139852FD-073E-49bb-AD50-8F4BD63DF491}", L"E"}, L"malformed GUID"},
        {{L"add-event", kGuid, L"A\\B"}, L"holds a backslash"},
        {{L"add-event", kGuid, L"E", L"novalue"}, L"'novalue' has no '='"},
        {{L"add-event", kGuid, L"E", L"n:dword=4294967296"}, L"value n: '4294967296' is out of range"},
        {{L"add-event", kGuid, L"E", L"n:dword=-1"}, L"value n: '-1' is not a number"},
        {{L"add-event", kGuid, L"E", L"n:dword="}, L"is not a number"},
        {{L"add-event", kGuid, L"E", L"n:qword=1"}, L"unknown type 'qword'"},
        {{L"add-event", kGuid, L"E", L"=x"}, L"has no value name"},
        {{L"add-event", kGuid, L"E", L"a=1", L"A=2"}, L"the value A is given twice"},
        {{L"decode", L"HKLM\\SOFTWARE\\Norvane\\Logging"}, L"decode: wrong number of arguments"},
        {{L"log-root"}, L"log-root: missing argument"},
        {{L"log-root", L"open"}, L"log-root: unexpected argument 'open'"},
        {{L"log-root", L"prepare", L"now"}, L"log-root: unexpected argument 'now'"},
    };
    for (const auto& c : cases) {
        std::wstring line;
        // Joins the arguments with spaces only for the trace message, so a failing case shows
        // which input it was.
        for (const std::wstring& argument : c.arguments) line += argument + L" ";
        SCOPED_TRACE(testing::Message() << "arguments: " << std::string(line.begin(), line.end()));
        const ParsedCommandLine parsed = ParseCommandLine(c.arguments);
        // A refused form must yield no command at all, and its refusal must hold the expected
        // fragment on a single line.
        EXPECT_FALSE(parsed.command.has_value());
        EXPECT_NE(parsed.refusal.find(c.expected), std::wstring::npos)
            << std::string(parsed.refusal.begin(), parsed.refusal.end());
        EXPECT_EQ(parsed.refusal.find(L'\n'), std::wstring::npos);
    }
}

TEST(ParseCommandLine, AddEventKeepsValuesInOrderWithTheirTypes) {
    // The GUID is given without braces and in lower case; the parser adds the braces and keeps the
    // letter case. A value splits at its first '=', so a=b=c is named a with text b=c. Without a
    // type a value is REG_SZ, dword reads 0x10 as 16, an empty text is allowed, and the type name
    // SZ is accepted in capitals.
    const Command command = Parsed({L"add-event", L"139852fd-073e-49bb-ad50-8f4bd63df491", L"EVENT_X", L"a=b=c",
                                    L"n:dword=0x10", L"empty=", L"s:SZ=5"});
    EXPECT_EQ(command.kind, CommandKind::AddEvent);
    EXPECT_EQ(command.guidKey, L"{139852fd-073e-49bb-ad50-8f4bd63df491}");
    EXPECT_EQ(command.eventName, L"EVENT_X");
    ASSERT_EQ(command.values.size(), 4u);
    EXPECT_EQ(command.values[0].name, L"a");
    EXPECT_EQ(command.values[0].type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(command.values[0].text, L"b=c");
    EXPECT_EQ(command.values[1].type, static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(command.values[1].number, 16u);
    EXPECT_EQ(command.values[2].text, L"");
    EXPECT_EQ(command.values[3].name, L"s");
    EXPECT_EQ(command.values[3].text, L"5");
}

TEST(ParseCommandLine, LogConfigTakesSettingsInAnyLetterCaseWithinTheLogsRange) {
    // The folder may use forward slashes and is stored with backslashes, its last part becoming
    // the log name. The lower-case severity matches Severity, and MaxSize 10485760 and Options
    // 0xFFFFFFFF both sit at the top of the program log's range, so both pass.
    const Command command = Parsed({L"log-config", L"NvLumoAct/NvLMInstru", L"severity=0", L"MaxSize=10485760",
                                    L"Options=0xFFFFFFFF"});
    EXPECT_EQ(command.log.relative, L"NvLumoAct\\NvLMInstru");
    EXPECT_EQ(command.log.logName, L"NvLMInstru");
    EXPECT_EQ(command.log.kind, LogKind::Program);
    ASSERT_EQ(command.changes.size(), 3u);
    EXPECT_EQ(command.changes[0].setting, LogSetting::Severity);
    EXPECT_EQ(command.changes[0].value, 0u);
    EXPECT_EQ(command.changes[1].value, 10485760u);
    EXPECT_EQ(command.changes[2].value, 0xFFFFFFFFu);

    // A log-config with a folder and no settings parses with no changes, and the folder word
    // common is matched in any letter case.
    EXPECT_TRUE(Parsed({L"log-config", L"common"}).changes.empty());
    EXPECT_EQ(Parsed({L"log-config", L"COMMON"}).log.kind, LogKind::Common);
}

TEST(ParseCommandLine, ShowLogDefaultsToTheProgramsLog) {
    // Without a folder, show-log reads the program's log with no tail limit; a folder below
    // NvInstru is the library's log.
    const Command plain = Parsed({L"show-log"});
    EXPECT_EQ(plain.log.relative, L"NvLumoAct\\NvLMInstru");
    EXPECT_FALSE(plain.tail.has_value());
    const Command tail = Parsed({L"show-log", L"--tail", L"20", L"NvInstru\\NvLMInstru"});
    EXPECT_EQ(tail.log.relative, L"NvInstru\\NvLMInstru");
    EXPECT_EQ(tail.log.kind, LogKind::Library);
    EXPECT_EQ(tail.tail, std::optional<size_t>(20));
}

TEST(ParseCommandLine, SmallCommands) {
    // The word clear given to service-url parses to no URL rather than the word itself. decode
    // keeps its key path and value name as given, spaces included.
    EXPECT_TRUE(Parsed({L"logging", L"file"}).fileLog);
    EXPECT_FALSE(Parsed({L"logging", L"etw"}).fileLog);
    EXPECT_EQ(Parsed({L"connectivity", L"assume", L"on"}).assume, AssumeChoice::On);
    EXPECT_EQ(Parsed({L"connectivity", L"assume", L"off"}).assume, AssumeChoice::Off);
    EXPECT_EQ(Parsed({L"connectivity", L"assume", L"clear"}).assume, AssumeChoice::Clear);
    EXPECT_EQ(Parsed({L"service-url", L"https://h/x"}).serviceUrl, std::optional<std::wstring>(L"https://h/x"));
    EXPECT_FALSE(Parsed({L"service-url", L"clear"}).serviceUrl.has_value());
    const Command decode = Parsed({L"decode", L"HKLM\\K", L"Logging Mechanism"});
    EXPECT_EQ(decode.registryKey, L"HKLM\\K");
    EXPECT_EQ(decode.valueName, L"Logging Mechanism");
    EXPECT_EQ(Parsed({L"help"}).kind, CommandKind::Help);
    EXPECT_EQ(Parsed({L"status"}).kind, CommandKind::Status);
    EXPECT_FALSE(Parsed({L"status"}).json);
    EXPECT_TRUE(Parsed({L"status", L"--json"}).json);
}

}  // namespace
}  // namespace instructl
