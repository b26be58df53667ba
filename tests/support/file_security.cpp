/*
 * Reads a file's or folder's owner and DACL through GetNamedSecurityInfoW and turns them into
 * ObjectSecurity values that tests can compare and print. SavedSecurity reads the same two parts
 * when it is built and writes them back with SetFileSecurityW when it is destroyed, so a test may
 * change them in between.
 */
#include "tests/support/file_security.h"

#include "tests/support/narrow_text.h"

#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

namespace nvtest {

namespace {

std::wstring SidText(PSID sid) {
    wchar_t* text = nullptr;
    // "?" stands for a SID that cannot be converted; the converted text is copied and then freed.
    if (!::ConvertSidToStringSidW(sid, &text)) return L"?";
    std::wstring result(text);
    ::LocalFree(text);
    return result;
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const AccessEntry& entry) {
    return out << Narrow(entry.sid) << " mask 0x" << std::hex << entry.mask << " flags 0x" << unsigned{entry.flags}
               << std::dec;
}

// A null owner gives an empty string and a null DACL no entries. A failing GetAce ends the walk
// and keeps the entries read so far.
ObjectSecurity DescribeSecurity(PSID owner, PACL dacl, bool isProtected) {
    ObjectSecurity security;
    security.owner = owner ? SidText(owner) : L"";
    security.isProtected = isProtected;
    for (DWORD i = 0; dacl && i < dacl->AceCount; ++i) {
        void* ace = nullptr;
        if (!::GetAce(dacl, i, &ace)) break;
        const auto* header = static_cast<const ACE_HEADER*>(ace);
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) {
            security.allowed.push_back({L"not an allow entry", header->AceType, header->AceFlags});
            continue;
        }
        auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
        // SidStart is the first field of the SID inside the entry, so its address is the SID.
        security.allowed.push_back({SidText(&allowed->SidStart), allowed->Mask, header->AceFlags});
    }
    return security;
}

ObjectSecurity ReadSecurity(const std::wstring& path) {
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const DWORD read =
        ::GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                &owner, nullptr, &dacl, nullptr, &descriptor);
    EXPECT_EQ(read, 0u) << Narrow(path);
    // The failure has already been reported by the EXPECT, so an empty description is enough.
    if (read != ERROR_SUCCESS) return ObjectSecurity{};
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    // The DACL counts as unprotected when the control bits cannot be read.
    const bool isProtected =
        ::GetSecurityDescriptorControl(descriptor, &control, &revision) && (control & SE_DACL_PROTECTED) != 0;
    // Owner and DACL point into the descriptor, so they are described before it is freed.
    ObjectSecurity security = DescribeSecurity(owner, dacl, isProtected);
    ::LocalFree(descriptor);
    return security;
}

// When the read fails, descriptor_ stays null and the destructor restores nothing.
SavedSecurity::SavedSecurity(std::wstring path) : path_(std::move(path)) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (::GetNamedSecurityInfoW(path_.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                nullptr, nullptr, nullptr, nullptr, &descriptor) == ERROR_SUCCESS) {
        descriptor_ = descriptor;
    }
}

SavedSecurity::~SavedSecurity() {
    if (!descriptor_) return;
    ::SetFileSecurityW(path_.c_str(), OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, descriptor_);
    ::LocalFree(descriptor_);
}

}  // namespace nvtest
