/*
 * Builds a DACL that gives the world group full control, inherited by subkeys, merged into a key's
 * existing DACL, and writes it to the key and optionally to every subkey below it. Every security
 * call goes through a SecurityApi table of function pointers. SystemSecurityApi binds that table
 * once from advapi32.dll, and GrantEveryoneAccess refuses an incomplete table before touching
 * anything. The grant reads the current descriptor in two calls (size, then data) and takes its
 * DACL. It then allocates the world SID, merges one entry and wraps the result in a fresh
 * descriptor, which ApplyToTree writes depth first.
 */
#include "platform/registry/everyone_access.h"

#include "platform/last_error.h"
#include "platform/library_loader.h"

#include <type_traits>
#include <vector>

namespace Plinth::detail {

namespace {

// Lets UniqueResource release the merged ACL that setEntriesInAcl hands back, using LocalFree.
struct LocalMemoryTraits {
    using Type = HLOCAL;
    static Type None() noexcept { return nullptr; }
    static void Close(Type memory) noexcept { ::LocalFree(memory); }
};
using UniqueLocalMemory = UniqueResource<LocalMemoryTraits>;

// The SID comes from the table's allocator and must go back to its FreeSid.
class SidOwner {
public:
    // Keeps only a reference to the table, so the table must outlive the owner; in
    // GrantEveryoneAccess both live for the same call.
    explicit SidOwner(const SecurityApi& api) : api_(api) {}
    ~SidOwner() {
        if (sid_) api_.freeSid(sid_);
    }
    SidOwner(const SidOwner&) = delete;
    SidOwner& operator=(const SidOwner&) = delete;
    // The slot that allocateAndInitializeSid fills; if the allocation fails it stays null and the
    // destructor frees nothing.
    PSID* Receive() { return &sid_; }
    PSID Get() const { return sid_; }

private:
    const SecurityApi& api_;
    PSID sid_ = nullptr;
};

// Writes the DACL to `key` first and stops there on failure or when not recursive. It then asks
// for subkeys by index, descending into each one before asking for the next index. A failure
// anywhere below ends the whole walk with that code, while the keys already written keep the new
// DACL.
DWORD ApplyToTree(HKEY key, SECURITY_DESCRIPTOR& descriptor, bool recursive, DWORD nameLength,
                  REGSAM subKeyView, const SecurityApi& api) {
    DWORD result = static_cast<DWORD>(api.regSetKeySecurity(key, DACL_SECURITY_INFORMATION, &descriptor));
    if (result != ERROR_SUCCESS || !recursive) return result;
    // One buffer of nameLength characters serves a whole level; a subkey name longer than that
    // makes RegEnumKeyExW answer ERROR_MORE_DATA, which ends the walk with that code.
    std::vector<wchar_t> name(nameLength);
    for (DWORD index = 0;; ++index) {
        // Reset every round, because RegEnumKeyExW overwrites it with the length of the name it
        // returned.
        DWORD length = nameLength;
        result = static_cast<DWORD>(
            ::RegEnumKeyExW(key, index, name.data(), &length, nullptr, nullptr, nullptr, nullptr));
        // Running out of subkeys is the normal end of a level and counts as success.
        if (result == ERROR_NO_MORE_ITEMS) return ERROR_SUCCESS;
        if (result != ERROR_SUCCESS) return result;
        UniqueKey subKey;
        // A subkey that cannot be opened is skipped, and the walk goes on at the next index.
        if (::RegOpenKeyExW(key, name.data(), 0, KEY_ALL_ACCESS | subKeyView, subKey.Receive()) != ERROR_SUCCESS)
            continue;
        result = ApplyToTree(subKey.Get(), descriptor, true, nameLength, subKeyView, api);
        if (result != ERROR_SUCCESS) return result;
    }
}

}  // namespace

// True only when all eight entries are bound; the grant relies on this to treat the table as all
// or nothing.
bool SecurityApi::IsComplete() const noexcept {
    return regGetKeySecurity && regSetKeySecurity && getSecurityDescriptorDacl && allocateAndInitializeSid &&
           freeSid && setEntriesInAcl && initializeSecurityDescriptor && setSecurityDescriptorDacl;
}

// The function-local static is built once, on the first call, and the module it loaded stays held
// for the process's life, so the pointers in the table stay valid.
const SecurityApi& SystemSecurityApi() {
    struct Bound {
        UniqueModule library;
        SecurityApi api;
        Bound() : library(LoadSystemLibrary(L"advapi32.dll", 0)) {
            const HMODULE module = library.Get();
            if (!module) return;
            // All or nothing: a partial table would fail half-way through.
            SecurityApi table;
            // GetEntryPoint is given each member's own pointer type, so every entry point gets the
            // signature its member declares.
            const auto bind = [module](auto& entry, const char* name) {
                entry = GetEntryPoint<std::remove_reference_t<decltype(entry)>>(module, name);
            };
            bind(table.regGetKeySecurity, "RegGetKeySecurity");
            bind(table.regSetKeySecurity, "RegSetKeySecurity");
            bind(table.getSecurityDescriptorDacl, "GetSecurityDescriptorDacl");
            bind(table.allocateAndInitializeSid, "AllocateAndInitializeSid");
            bind(table.freeSid, "FreeSid");
            bind(table.setEntriesInAcl, "SetEntriesInAclW");
            bind(table.initializeSecurityDescriptor, "InitializeSecurityDescriptor");
            bind(table.setSecurityDescriptorDacl, "SetSecurityDescriptorDacl");
            // Copied only when every entry was found; otherwise api keeps its null pointers and
            // every later grant answers ERROR_FILE_NOT_FOUND.
            if (table.IsComplete()) api = table;
        }
    };
    static const Bound bound;
    return bound.api;
}

DWORD GrantEveryoneAccess(HKEY key, bool recursive, DWORD nameLength, REGSAM subKeyView,
                          const SecurityApi& api) {
    if (!api.IsComplete()) return ERROR_FILE_NOT_FOUND;

    DWORD size = 0;
    // The size is asked for first, with a null buffer; the expected answer is
    // ERROR_INSUFFICIENT_BUFFER with `size` set.
    LONG status = api.regGetKeySecurity(key, DACL_SECURITY_INFORMATION, nullptr, &size);
    // Success without a buffer would mean there is no descriptor to merge
    // into: that is a failure to grant, not a grant.
    if (status == ERROR_SUCCESS || (status == ERROR_INSUFFICIENT_BUFFER && size == 0)) return ERROR_BAD_LENGTH;
    // Any other error from the size query is passed back unchanged.
    if (status != ERROR_INSUFFICIENT_BUFFER) return static_cast<DWORD>(status);
    std::vector<BYTE> current(size);
    status = api.regGetKeySecurity(key, DACL_SECURITY_INFORMATION, current.data(), &size);
    if (status != ERROR_SUCCESS) return static_cast<DWORD>(status);
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL currentList = nullptr;
    // `present` is FALSE when the key has no DACL; currentList is then not used and the merge
    // starts from an empty list.
    if (!api.getSecurityDescriptorDacl(current.data(), &present, &currentList, &defaulted))
        return LastErrorOr(ERROR_INVALID_SECURITY_DESCR);

    SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
    SidOwner everyone(api);
    // The world SID has a single subauthority, SECURITY_WORLD_RID; the seven remaining
    // subauthority arguments are unused.
    if (!api.allocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, everyone.Receive()))
        return LastErrorOr(ERROR_INVALID_SID);

    EXPLICIT_ACCESS_W entry{};
    entry.grfAccessPermissions = GENERIC_ALL;
    entry.grfAccessMode = SET_ACCESS;
    entry.grfInheritance = SUB_CONTAINERS_AND_OBJECTS_INHERIT;
    entry.Trustee.TrusteeForm = TRUSTEE_IS_SID;
    entry.Trustee.TrusteeType = TRUSTEE_IS_WELL_KNOWN_GROUP;
    // With TRUSTEE_IS_SID the name field carries the SID pointer itself, hence the cast;
    // `everyone` keeps the SID alive until after the merge.
    entry.Trustee.ptstrName = static_cast<LPWSTR>(everyone.Get());
    UniqueLocalMemory merged;
    PACL mergedList = nullptr;
    // SET_ACCESS replaces any existing entries for this trustee with this one and leaves the other
    // entries as they were.
    const DWORD merge = api.setEntriesInAcl(1, &entry, present ? currentList : nullptr, &mergedList);
    // Taken into ownership before `merge` is checked, so a list handed back together with an error
    // is still freed.
    merged.Reset(mergedList);
    if (merge != ERROR_SUCCESS) return merge;

    // A fresh descriptor that holds only the merged DACL; since only DACL_SECURITY_INFORMATION is
    // written, the key's owner, group and SACL are not touched.
    SECURITY_DESCRIPTOR descriptor{};
    if (!api.initializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) ||
        !api.setSecurityDescriptorDacl(&descriptor, TRUE, mergedList, FALSE))
        return LastErrorOr(ERROR_INVALID_SECURITY_DESCR);
    // The same descriptor, built from the top key's DACL, goes to every subkey, so a subkey's own
    // entries are replaced rather than merged.
    return ApplyToTree(key, descriptor, recursive, nameLength, subKeyView, api);
}

}  // namespace Plinth::detail
