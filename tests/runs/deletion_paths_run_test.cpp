// Whole runs of the installed NvLMInstru.exe watched at its deletions: the
// exact paths it hands to NvUtil.dll, and symbolic links among the pending
// events, which must go as links without touching what they point at.
#include "tests/runs/installed_suite.h"
#include "tests/runs/program_run.h"
#include "tests/runs/run_faults.h"
#include "tests/runs/suite_registry.h"
#include "tests/runs/whole_run_fixture.h"
#include "tests/support/launch_record.h"
#include "tests/support/registry_link.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using ::testing::ElementsAre;

using nvrun::kGuid;
using nvrun::kLicence;
using nvrun::kProgramGuidKey;

class DeletionPathsRun : public nvrun::WholeRunTest {};

// The worked run: InstruVersion 1, one GUID key G holding an ordinary event E
// {n = 5} and the licence-agreement key {LogAccept "1", LogDecline 0}; the
// Internet is there and every call succeeds. E enumerates before
// EVENT_V3_LUMOINSTRU, so E goes first, with the prefix; the launch route's
// key without it; the GUID key last, with it.
TEST_F(DeletionPathsRun, WorkedRunHandsOverTheThreePathsInOrder) {
    const nvrun::RecordedDeletions deletions(*suite_);
    ASSERT_TRUE(WriteWorkedRun());

    EXPECT_EQ(0u, Run(1));
    EXPECT_EQ(1u, launches_.size());

    EXPECT_THAT(deletions.Paths(), ElementsAre(L"HKLM\\" + kProgramGuidKey + L"\\E", kProgramGuidKey + L"\\" + kLicence,
                                               L"HKLM\\" + kProgramGuidKey));
    EXPECT_EQ(1, service_->Count());
    EXPECT_FALSE(nvrun::KeyExists(nvrun::GuidKeyPath(kGuid)));
}

// A link among the events of a GUID key, and a GUID key that is itself a
// link, both pointing at siblings of the event-codes key: the run deletes
// both GUID keys, each link as a link, and the siblings stay whole.
TEST_F(DeletionPathsRun, LinksAmongThePendingEventsGoAsLinksAndWhatTheyPointAtStays) {
    const std::wstring linkGuid = L"{00000000-0000-0000-0000-0000000000AA}";
    // A tree without values of its own (so the pass skips the event that
    // points at it), and a key with values and no subkeys (so the GUID key
    // that points at it holds no events).
    const std::wstring keepTree = L"SOFTWARE\\Norvane\\OemInfo\\Instru\\KeepTree";
    const std::wstring keepValues = L"SOFTWARE\\Norvane\\OemInfo\\Instru\\KeepValues";
    nvrun::SetDword(keepTree + L"\\Inner", L"n", 7);
    nvrun::SetString(keepValues, L"s", L"stays");
    nvrun::SetDword(nvrun::EventKeyPath(kGuid, L"E"), L"n", 5);
    const nvtest::RegistryLink eventLink(nvrun::EventKeyPath(kGuid, L"L"), keepTree);
    const nvtest::RegistryLink guidLink(nvrun::GuidKeyPath(linkGuid), keepValues);
    ASSERT_TRUE(nvtest::IsRegistryLink(eventLink.Path()) && nvtest::IsRegistryLink(guidLink.Path()));
    ASSERT_TRUE(service_->Script(ResponseAccepted()));

    EXPECT_EQ(0u, Run(0));
    EXPECT_EQ(0u, launches_.size());

    EXPECT_EQ(1, service_->Count()) << "only E is sent";
    EXPECT_FALSE(nvtest::KeyOrLinkExists(nvrun::GuidKeyPath(kGuid)));
    EXPECT_FALSE(nvtest::KeyOrLinkExists(nvrun::GuidKeyPath(linkGuid)));
    EXPECT_TRUE(nvrun::KeyExists(nvrun::kEventCodesPath));
    EXPECT_TRUE(nvrun::KeyExists(keepTree + L"\\Inner")) << "the tree a link pointed at was deleted";
    EXPECT_EQ(L"stays", nvrun::ReadString(keepValues, L"s")) << "the key a link pointed at was deleted";
}

// A link is never read as an event: what it points at holds values and
// events here, yet nothing of it is sent, and it stays whole.
TEST_F(DeletionPathsRun, WhatALinkPointsAtIsNeverReported) {
    const std::wstring linkGuid = L"{00000000-0000-0000-0000-0000000000BB}";
    const std::wstring target = L"SOFTWARE\\Norvane\\OemInfo\\Instru\\Target";
    nvrun::SetDword(target, L"secret", 9);
    nvrun::SetDword(target + L"\\Inner", L"n", 7);
    nvrun::SetDword(nvrun::EventKeyPath(kGuid, L"E"), L"n", 5);
    const nvtest::RegistryLink eventLink(nvrun::EventKeyPath(kGuid, L"L"), target);
    const nvtest::RegistryLink guidLink(nvrun::GuidKeyPath(linkGuid), target);
    ASSERT_TRUE(service_->Script(ResponseAccepted()));

    EXPECT_EQ(0u, Run(0));
    EXPECT_EQ(0u, launches_.size());

    ASSERT_EQ(1, service_->Count()) << "only E is sent";
    EXPECT_THAT(service_->Request(0), ::testing::HasSubstr("<Event_Code>E</Event_Code>"));
    EXPECT_FALSE(nvtest::KeyOrLinkExists(nvrun::GuidKeyPath(kGuid)));
    EXPECT_FALSE(nvtest::KeyOrLinkExists(nvrun::GuidKeyPath(linkGuid)));
    EXPECT_TRUE(nvrun::KeyExists(target + L"\\Inner"));
}

}  // namespace
