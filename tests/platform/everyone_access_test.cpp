/*
 * Tests granting the Everyone group full, inheritable access on registry keys through three
 * routes: the key class, FlatRegKey::Create, and the lower-level GrantEveryoneAccess with a
 * replaceable table of security functions. EveryoneHasFullAccess reads a key's DACL back and is
 * the check each test relies on. The fixture builds a scratch key with the chain a\b\c below it
 * and first asserts that neither end already has the grant, so a later true can only come from the
 * call under test. ScriptedSecurity swaps three entries of the system table for functions driven
 * by static fields, to force failures at chosen steps and count freed SIDs.
 */
#include "platform/registry/everyone_access.h"

#include "platform/registry/flat_reg_key.h"
#include "platform/registry/reg_key.h"
#include "tests/support/test_env.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// True when the key's DACL holds an allow entry for Everyone with full
// access, inherited by subkeys.
bool EveryoneHasFullAccess(HKEY root, const std::wstring& path) {
    Plinth::UniqueKey key;
    // READ_CONTROL is all that reading the DACL needs; KEY_WOW64_64KEY opens the 64-bit view of
    // the key.
    if (::RegOpenKeyExW(root, path.c_str(), 0, READ_CONTROL | KEY_WOW64_64KEY, key.Receive()) != ERROR_SUCCESS) {
        ADD_FAILURE() << "cannot open the key to read its security";
        return false;
    }
    DWORD size = 0;
    ::RegGetKeySecurity(key.Get(), DACL_SECURITY_INFORMATION, nullptr, &size);
    std::vector<BYTE> descriptor(size);
    // A size of 0 would leave an empty buffer; the second call must return ERROR_SUCCESS, which is
    // 0.
    if (size == 0 || ::RegGetKeySecurity(key.Get(), DACL_SECURITY_INFORMATION, descriptor.data(), &size) != 0) {
        ADD_FAILURE() << "cannot read the key's security";
        return false;
    }
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL list = nullptr;
    // A descriptor with no DACL, or with a null one, is reported as false rather than as a grant.
    if (!::GetSecurityDescriptorDacl(descriptor.data(), &present, &list, &defaulted) || !present || !list)
        return false;
    BYTE everyone[SECURITY_MAX_SID_SIZE];
    DWORD sidSize = sizeof everyone;
    if (!::CreateWellKnownSid(WinWorldSid, nullptr, everyone, &sidSize)) return false;
    for (DWORD i = 0; i < list->AceCount; ++i) {
        void* entry = nullptr;
        if (!::GetAce(list, i, &entry)) continue;
        const auto* header = static_cast<ACE_HEADER*>(entry);
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
        const auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
        // Full means either the GENERIC_ALL bit or every bit of KEY_ALL_ACCESS, so a mask holding
        // only part of KEY_ALL_ACCESS does not count.
        const bool full = (allowed->Mask & GENERIC_ALL) != 0 || (allowed->Mask & KEY_ALL_ACCESS) == KEY_ALL_ACCESS;
        // Both inheritance flags must be set; an entry with only one of them does not count.
        const BYTE inherit = CONTAINER_INHERIT_ACE | OBJECT_INHERIT_ACE;
        // SidStart is the first word of the SID stored inline in the entry; const is cast away
        // only because EqualSid takes a non-const pointer.
        if (::EqualSid(const_cast<DWORD*>(&allowed->SidStart), everyone) && full &&
            (header->AceFlags & inherit) == inherit)
            return true;
    }
    return false;
}

class GrantEveryoneAccessTest : public ::testing::Test {
protected:
    void SetUp() override {
        scratch.CreateSubKey(L"a\\b\\c");
        ASSERT_FALSE(EveryoneHasFullAccess(scratch.Root(), scratch.Path())) << "the test needs a key without it";
        ASSERT_FALSE(EveryoneHasFullAccess(scratch.Root(), scratch.Path() + L"\\a\\b\\c"));
    }
    std::wstring Sub(const wchar_t* relative) const { return scratch.Path() + L"\\" + relative; }

    nvtest::ScratchKey scratch{HKEY_LOCAL_MACHINE, L"Software\\NorvaneTests"};
};

TEST_F(GrantEveryoneAccessTest, TheKeyClassChangesOnlyTheKeyUnlessRecursive) {
    Plinth::CRegKey key;
    ASSERT_EQ(key.Open(scratch.Root(), scratch.Path().c_str(), KEY_ALL_ACCESS), 0u);
    // With false only the opened key gets the entry, and subkey a stays without it.
    ASSERT_EQ(key.GrantEveryoneAccess(false), 0u);
    EXPECT_TRUE(EveryoneHasFullAccess(scratch.Root(), scratch.Path()));
    EXPECT_FALSE(EveryoneHasFullAccess(scratch.Root(), Sub(L"a")));

    // The recursive call must reach every level of the chain.
    ASSERT_EQ(key.GrantEveryoneAccess(true), 0u);
    for (const wchar_t* level : {L"a", L"a\\b", L"a\\b\\c"})
        EXPECT_TRUE(EveryoneHasFullAccess(scratch.Root(), Sub(level))) << level;
}

TEST_F(GrantEveryoneAccessTest, TheFlatKeyGrantsOnCreateAsItsFlagsSay) {
    // FlatRegKey takes narrow paths, so each wchar_t of the scratch path is converted to a char.
    const std::string path(scratch.Path().begin(), scratch.Path().end());
    Plinth::FlatRegKey key;
    DWORD disposition = 0;
    // Only for a new key: the existing one stays as it was.
    ASSERT_EQ(key.Create(path.c_str(), &disposition, Plinth::FlatRegKey::kGrantEveryoneIfCreated, KEY_ALL_ACCESS),
              0u);
    // The scratch key already exists, so kGrantEveryoneIfCreated leaves its DACL as it was.
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
    EXPECT_FALSE(EveryoneHasFullAccess(scratch.Root(), scratch.Path()));

    ASSERT_EQ(key.Create((path + "\\new").c_str(), &disposition, Plinth::FlatRegKey::kGrantEveryoneIfCreated,
                         KEY_ALL_ACCESS),
              0u);
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
    // For the newly created key the same flag does add the grant.
    EXPECT_TRUE(EveryoneHasFullAccess(scratch.Root(), Sub(L"new")));

    // Always, and through the whole tree of an existing key.
    ASSERT_EQ(key.Create(path.c_str(), &disposition, Plinth::FlatRegKey::kGrantEveryone, KEY_ALL_ACCESS), 0u);
    for (const wchar_t* level : {L"a", L"a\\b", L"a\\b\\c"})
        EXPECT_TRUE(EveryoneHasFullAccess(scratch.Root(), Sub(level))) << level;
}

// A security table that forwards to the system and can be made to fail.
struct ScriptedSecurity {
    // The hooks are plain functions stored in the table and cannot carry state, so they read
    // static fields that each case sets before its call.
    static inline LONG getResult = -1;       // -1: forward to the system
    static inline DWORD reportedSize = 0;    // used when getResult is not -1
    static inline DWORD mergeResult = 0;
    static inline int freedSids = 0;

    // When scripted, it reports reportedSize and the chosen result without touching the buffer, so
    // the caller sees whatever size and error the case needs.
    static LONG WINAPI GetKeySecurity(HKEY key, SECURITY_INFORMATION info, PSECURITY_DESCRIPTOR sd, LPDWORD size) {
        if (getResult == -1) return ::RegGetKeySecurity(key, info, sd, size);
        *size = reportedSize;
        return getResult;
    }
    static DWORD WINAPI SetEntries(ULONG count, PEXPLICIT_ACCESS_W entries, PACL old, PACL* merged) {
        // A nonzero mergeResult fails the merge before the system function is called.
        if (mergeResult != 0) return mergeResult;
        return ::SetEntriesInAclW(count, entries, old, merged);
    }
    // Counts frees: the cases expect 1 once merging is reached and 0 when the size query already
    // fails.
    static PVOID WINAPI FreeSid(PSID sid) {
        ++freedSids;
        return ::FreeSid(sid);
    }
    // Starts from the system table and replaces only the three hooked entries.
    static Plinth::detail::SecurityApi Table() {
        Plinth::detail::SecurityApi api = Plinth::detail::SystemSecurityApi();
        api.regGetKeySecurity = &GetKeySecurity;
        api.setEntriesInAcl = &SetEntries;
        api.freeSid = &FreeSid;
        return api;
    }
};

TEST_F(GrantEveryoneAccessTest, FailuresOfTheSecurityCallsAreReturnedAndNothingLeaks) {
    // The real table must be complete, or the incomplete-table check below would prove nothing.
    ASSERT_TRUE(Plinth::detail::SystemSecurityApi().IsComplete());
    Plinth::UniqueKey key;
    ASSERT_EQ(::RegOpenKeyExW(scratch.Root(), scratch.Path().c_str(), 0, KEY_ALL_ACCESS, key.Receive()), 0);

    // A table without setSecurityDescriptorDacl makes the call answer ERROR_FILE_NOT_FOUND.
    Plinth::detail::SecurityApi incomplete = ScriptedSecurity::Table();
    incomplete.setSecurityDescriptorDacl = nullptr;
    EXPECT_EQ(Plinth::detail::GrantEveryoneAccess(key.Get(), false, 256, 0, incomplete),
              static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

    const struct {
        const char* description;
        LONG getResult;
        DWORD reportedSize;
        DWORD mergeResult;
        DWORD expected;
        int freedSids;
    } cases[] = {
        {"size query answers access denied", ERROR_ACCESS_DENIED, 0, 0, ERROR_ACCESS_DENIED, 0},
        {"empty descriptor", ERROR_INSUFFICIENT_BUFFER, 0, 0, ERROR_BAD_LENGTH, 0},
        {"no descriptor at all", ERROR_SUCCESS, 0, 0, ERROR_BAD_LENGTH, 0},
        {"merging fails", -1, 0, ERROR_NOT_ENOUGH_MEMORY, ERROR_NOT_ENOUGH_MEMORY, 1},
        {"everything works", -1, 0, 0, ERROR_SUCCESS, 1},
    };
    // Example, "empty descriptor": the size query answers ERROR_INSUFFICIENT_BUFFER with size 0,
    // so there is nothing to read and the call gives ERROR_BAD_LENGTH. A claimed success with size
    // 0 ends the same way, and none of the first three cases frees a SID.
    for (const auto& c : cases) {
        ScriptedSecurity::getResult = c.getResult;
        ScriptedSecurity::reportedSize = c.reportedSize;
        ScriptedSecurity::mergeResult = c.mergeResult;
        ScriptedSecurity::freedSids = 0;
        EXPECT_EQ(Plinth::detail::GrantEveryoneAccess(key.Get(), false, 256, 0, ScriptedSecurity::Table()),
                  c.expected)
            << c.description;
        EXPECT_EQ(ScriptedSecurity::freedSids, c.freedSids) << c.description;
    }
    // The last case forwarded every call to the system, so the key really holds the grant
    // afterwards.
    EXPECT_TRUE(EveryoneHasFullAccess(scratch.Root(), scratch.Path()));
}

}  // namespace
