#pragma once
// The owner and access list of a file or folder as the system reads them
// back, in a comparable form; and an access list put back when a test ends.
#include "platform/win32.h"

#include <ostream>
#include <string>
#include <vector>

namespace nvtest {

struct AccessEntry {
    std::wstring sid;  // string form, e.g. "S-1-5-32-545"
    DWORD mask;
    BYTE flags;  // inheritance flags of the entry
    bool operator==(const AccessEntry& other) const {
        return sid == other.sid && mask == other.mask && flags == other.flags;
    }
};
std::ostream& operator<<(std::ostream& out, const AccessEntry& entry);

struct ObjectSecurity {
    std::wstring owner;
    bool isProtected = false;  // the DACL takes nothing from the parent
    // Every entry, in order; an entry that does not allow shows as the SID
    // "not an allow entry" with its type as the mask.
    std::vector<AccessEntry> allowed;
};

// The comparable form of an owner and a DACL.
[[nodiscard]] ObjectSecurity DescribeSecurity(PSID owner, PACL dacl, bool isProtected);

// A read failure is a test failure; the answer is empty then.
[[nodiscard]] ObjectSecurity ReadSecurity(const std::wstring& path);

constexpr wchar_t kSystemSid[] = L"S-1-5-18";
constexpr wchar_t kAdministratorsSid[] = L"S-1-5-32-544";
constexpr wchar_t kUsersSid[] = L"S-1-5-32-545";
constexpr wchar_t kOwnerRightsSid[] = L"S-1-3-4";

class SavedSecurity {
public:
    explicit SavedSecurity(std::wstring path);
    ~SavedSecurity();
    SavedSecurity(const SavedSecurity&) = delete;
    SavedSecurity& operator=(const SavedSecurity&) = delete;

private:
    std::wstring path_;
    PSECURITY_DESCRIPTOR descriptor_ = nullptr;
};

}  // namespace nvtest
