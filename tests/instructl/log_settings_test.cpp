/*
 * Checks the log-setting rules with plain values and no files or registry. These rules cover which
 * folder names are accepted and of which kind, and the range each log accepts for each setting.
 * They also cover how a value in effect is settled from a log's own log.ini and the common
 * log.ini, and how the report lays that out.
 */
#include "instructl/log_config_report.h"
#include "instructl/log_settings.h"

#include <gtest/gtest.h>

namespace instructl {
namespace {

using State = StoredSetting::State;

TEST(ParseLogFolder, AcceptsFoldersBelowTheRootOnly) {
    // Refused cases leave kind and relative unchecked. Forward slashes become backslashes; a first
    // part of nvinstru in any case means Library, while NvInstruX does not match and is Program.
    // Common keeps an empty relative path.
    const struct {
        const wchar_t* text;
        bool accepted;
        LogKind kind;
        const wchar_t* relative;
    } cases[] = {
        {L"NvLumoAct\\NvLMInstru", true, LogKind::Program, L"NvLumoAct\\NvLMInstru"},
        {L"NvLumoAct/NvLMInstru", true, LogKind::Program, L"NvLumoAct\\NvLMInstru"},
        {L"nvinstru\\NvLMInstru", true, LogKind::Library, L"nvinstru\\NvLMInstru"},
        {L"NvInstruX\\NvLMInstru", true, LogKind::Program, L"NvInstruX\\NvLMInstru"},
        {L"Common", true, LogKind::Common, L""},
        {L"", false, LogKind::Program, L""},
        {L"\\NvLumoAct", false, LogKind::Program, L""},
        {L"C:\\Windows", false, LogKind::Program, L""},
        {L"NvLumoAct\\..\\..\\x", false, LogKind::Program, L""},
        {L"NvLumoAct\\\\x", false, LogKind::Program, L""},
        {L"NvLumoAct\\", false, LogKind::Program, L""},
        {L"a\\.", false, LogKind::Program, L""},
        {L"a*b", false, LogKind::Program, L""},
    };
    for (const auto& c : cases) {
        // The pointer difference gives the case's index for the failure message.
        SCOPED_TRACE(testing::Message() << "folder case " << (&c - cases));
        LogFolder folder;
        const std::wstring refusal = ParseLogFolder(c.text, folder);
        EXPECT_EQ(refusal.empty(), c.accepted);
        if (!c.accepted) continue;
        EXPECT_EQ(folder.kind, c.kind);
        EXPECT_EQ(folder.relative, c.relative);
    }
}

TEST(AcceptedValues, CommonFileTakesOnlyWhatBothLogsAccept) {
    // The common file's range is where both logs' ranges meet. Its MaxSize minimum is the
    // program's 262144 rather than the library's 25600, and its Severity tops out at 5.
    // CheckSettingValue returns an empty text for an accepted value, so 11 for the library's
    // MaxEntries is refused.
    EXPECT_EQ(AcceptedValues(LogKind::Program, LogSetting::MaxSize).min, 262144u);
    EXPECT_EQ(AcceptedValues(LogKind::Program, LogSetting::MaxSize).max, 10485760u);
    EXPECT_EQ(AcceptedValues(LogKind::Library, LogSetting::MaxSize).min, 25600u);
    EXPECT_EQ(AcceptedValues(LogKind::Common, LogSetting::MaxSize).min, 262144u);
    EXPECT_EQ(AcceptedValues(LogKind::Common, LogSetting::MaxSize).max, 512000u);
    EXPECT_EQ(AcceptedValues(LogKind::Common, LogSetting::MaxEntries).max, 10u);
    EXPECT_EQ(AcceptedValues(LogKind::Common, LogSetting::Severity).max, 5u);
    EXPECT_EQ(AcceptedValues(LogKind::Common, LogSetting::Options).max, 0xFFFFFFFFu);
    EXPECT_TRUE(CheckSettingValue(LogKind::Program, LogSetting::Severity, 0).empty());
    EXPECT_FALSE(CheckSettingValue(LogKind::Library, LogSetting::MaxEntries, 11).empty());
}

// The two logs settle a value differently when their files disagree.
TEST(ResolveSetting, FollowsEachLogsOrderAndIgnoresDamagedOrRefusedEntries) {
    // absent is a default-constructed entry, meaning the file lacks the setting. Each case gives
    // the log's own file, then the common file, and the expected Severity value and source, with 3
    // as the default.
    const StoredSetting absent{};
    const StoredSetting damaged{State::Damaged, 0};
    const auto held = [](DWORD v) { return StoredSetting{State::Held, v}; };
    const struct {
        LogKind kind;
        StoredSetting logIni, commonIni;
        DWORD value;
        SettingSource source;
    } cases[] = {
        {LogKind::Program, absent, absent, 3, SettingSource::Default},
        {LogKind::Program, held(1), held(2), 1, SettingSource::LogIni},
        {LogKind::Program, absent, held(2), 2, SettingSource::CommonIni},
        {LogKind::Program, damaged, held(2), 2, SettingSource::CommonIni},
        // A refused value in the log's own file ends the search at the default.
        {LogKind::Program, held(9), held(2), 3, SettingSource::Default},
        {LogKind::Program, absent, held(9), 3, SettingSource::Default},
        {LogKind::Library, held(1), held(2), 1, SettingSource::LogIni},
        // The library keeps the common value when its own is refused.
        {LogKind::Library, held(6), held(2), 2, SettingSource::CommonIni},
        {LogKind::Library, damaged, damaged, 3, SettingSource::Default},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "resolve case " << (&c - cases));
        const SettingInEffect effect = ResolveSetting(c.kind, LogSetting::Severity, c.logIni, c.commonIni);
        EXPECT_EQ(effect.value, c.value);
        EXPECT_EQ(effect.source, c.source);
    }
}

TEST(FormatLogConfigReport, NamesTheSourceAndReportsDamagedAndRefusedEntries) {
    LogFolder log;
    ASSERT_TRUE(ParseLogFolder(L"NvLumoAct\\NvLMInstru", log).empty());
    // Entries are indexed in report order: Enable, MaxSize, MaxEntries, Severity, Options.
    StoredSettings logIni{}, commonIni{};
    logIni[1] = {State::Held, 1000};          // MaxSize, refused
    logIni[3] = {State::Held, 1};             // Severity
    commonIni[2] = {State::Damaged, 0};       // MaxEntries
    commonIni[4] = {State::Held, 0x3C};       // Options
    // Options 0x3C prints in decimal as 60. MaxSize 1000 is below the program log's 262144
    // minimum, so the default is shown, with the reason.
    EXPECT_EQ(FormatLogConfigReport(log, L"L", L"C", logIni, commonIni),
              L"log.ini: L\n"
              L"common log.ini: C\n"
              L"Enable     = 1         default\n"
              L"MaxSize    = 262144    default (log.ini holds 1000, out of range: the log replaces it)\n"
              L"MaxEntries = 3         default (common log.ini holds a damaged value, which the log ignores)\n"
              L"Severity   = 1         log.ini\n"
              L"Options    = 60        common log.ini\n");

    LogFolder common;
    ASSERT_TRUE(ParseLogFolder(L"common", common).empty());
    // commonIni keeps the damaged MaxEntries and the Options 60 from above. 1048576 fits the
    // program log's range but is above the common maximum of 512000, so only the library's log is
    // named as replacing it. With an empty log.ini path, only the common file is listed.
    commonIni[1] = {State::Held, 1048576};
    EXPECT_EQ(FormatLogConfigReport(common, L"", L"C", StoredSettings{}, commonIni),
              L"common log.ini: C\n"
              L"Enable     not set\n"
              L"MaxSize    = 1048576 (out of range for the library's log, which replaces it)\n"
              L"MaxEntries damaged: both logs ignore it\n"
              L"Severity   not set\n"
              L"Options    = 60\n");
}

}  // namespace
}  // namespace instructl
