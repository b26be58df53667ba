#pragma once
#include "platform/unique_resource.h"

namespace Plinth {

// A small registry key record with narrow (8-bit) value names. Its status is
// 6 (ERROR_INVALID_HANDLE) while closed, 0 while open, or the error of the
// last open or create; every value operation answers a non-zero status at
// once, without touching the registry.
class FlatRegKey {
public:
    // Value flag: read or write the scrambled form (see detail::ScrambleFlatValue).
    static constexpr DWORD kScrambled = 1;
    // Value flag of QueryValue with `convert`: expandable text (REG_EXPAND_SZ)
    // is handed out as UTF-16 too.
    static constexpr DWORD kExpandableAsText = 8;
    // Create flags: give Everyone full access to a newly created key, or to
    // the key in any case (then with all its subkeys when it already existed).
    static constexpr DWORD kGrantEveryoneIfCreated = 2;
    static constexpr DWORD kGrantEveryone = 4;

    FlatRegKey() noexcept = default;
    ~FlatRegKey() = default;
    FlatRegKey(const FlatRegKey&) = delete;
    FlatRegKey& operator=(const FlatRegKey&) = delete;

    void Close() noexcept;

    // Creates or opens HKEY_LOCAL_MACHINE\`subKey` (closing a key already
    // held) and returns the new status. The access grant of `flags` applies
    // only when `access` holds some KEY_ALL_ACCESS bit; its own result does
    // not change the status. `disposition` (optional) as RegCreateKeyExA.
    DWORD Create(const char* subKey, DWORD* disposition, DWORD flags, REGSAM access);
    // Opens `root`\`subKey` with RegOpenKeyExA (closing a key already held)
    // and returns the new status.
    DWORD Open(HKEY root, const char* subKey, REGSAM access);

    // RegQueryValueExA semantics (234 with the needed size when `data` is too
    // small). `convert`: text (REG_SZ, REG_MULTI_SZ) is handed out as UTF-16,
    // terminated. A scrambled read, and a converting one with a `size`, reads
    // the value once into a buffer of its own: a caller answered 234 finds
    // nothing written into `data`.
    // Scrambled: ERROR_INVALID_PARAMETER (87) without a size or type output, ERROR_INVALID_DATA (13) for a value that
    // is not an intact scrambled value.
    [[nodiscard]] DWORD QueryValue(const char* name, DWORD* type, void* data, DWORD* size, DWORD flags,
                                   bool convert) const;
    // RegSetValueExA semantics. `convert`: text is taken as UTF-16 (87 for an
    // odd byte count, ERROR_NO_UNICODE_TRANSLATION (1113) for characters the code page cannot hold).
    // Scrambled: ERROR_INVALID_PARAMETER (87) for missing data or size 0.
    [[nodiscard]] DWORD SetValue(const char* name, DWORD type, const void* data, DWORD size, DWORD flags,
                                 bool convert) const;

    [[nodiscard]] HKEY Handle() const noexcept { return key_.Get(); }
    [[nodiscard]] DWORD Status() const noexcept { return status_; }

private:
    UniqueKey key_;
    DWORD status_ = ERROR_INVALID_HANDLE;
};

namespace detail {
// The flat key's access grant: 1 on a system outside the NT family,
// otherwise detail::GrantEveryoneAccess with 260-character names.
[[nodiscard]] DWORD FlatGrantEveryoneAccess(HKEY key, bool recursive, REGSAM view);
}  // namespace detail

}  // namespace Plinth
