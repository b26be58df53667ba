#pragma once
#include "platform/unique_resource.h"

#include <string>

namespace Plinth::internal {

// One wide-character registry key with type-checked value accessors. All
// results are Win32 codes (0 = success). Operations through the held key
// answer ERROR_INVALID_PARAMETER (87) while no key is open, except the raw read and write, the typed
// setters and QueryMultiStringValue, which hand the missing key to the
// system and return its answer (6).
//
// The virtual operations keep this order; derived forms replace only the
// raw read (QueryValue) and raw write (SetValue), through which every typed
// accessor reaches storage.
class CRegKeyImpl {
public:
    CRegKeyImpl() noexcept;
    virtual ~CRegKeyImpl();
    CRegKeyImpl(const CRegKeyImpl&) = delete;
    CRegKeyImpl& operator=(const CRegKeyImpl&) = delete;

    // Raw read, RegQueryValueExW semantics: with `data` null, `*size`
    // receives the size needed; ERROR_MORE_DATA (234) when the buffer is too small.
    [[nodiscard]] virtual DWORD QueryValue(const wchar_t* name, DWORD* type, void* data, DWORD* size);
    // Raw write: ERROR_INVALID_PARAMETER (87) for missing data or size 0.
    [[nodiscard]] virtual DWORD SetValue(const wchar_t* name, DWORD type, const void* data, DWORD size);

    [[nodiscard]] virtual DWORD SetGUIDValue(const wchar_t* name, REFGUID value);
    [[nodiscard]] virtual DWORD SetBinaryValue(const wchar_t* name, const void* data, DWORD size);
    [[nodiscard]] virtual DWORD SetDWORDValue(const wchar_t* name, DWORD value);
    [[nodiscard]] virtual DWORD SetQWORDValue(const wchar_t* name, ULONGLONG value);
    // ERROR_INVALID_DATA (13) for missing text; writes the text with its terminator.
    [[nodiscard]] virtual DWORD SetStringValue(const wchar_t* name, const wchar_t* text, DWORD type = REG_SZ);
    // `list`: strings each ended by a zero, closed by an empty string. ERROR_INVALID_DATA (13) when missing.
    [[nodiscard]] virtual DWORD SetMultiStringValue(const wchar_t* name, const wchar_t* list);

    // `value` is zero unless 0 is returned; ERROR_INVALID_DATA (13) for text that is not a braced GUID.
    [[nodiscard]] virtual DWORD QueryGUIDValue(const wchar_t* name, GUID& value);
    // ERROR_INVALID_DATA (13) when the stored type is not binary (3).
    [[nodiscard]] virtual DWORD QueryBinaryValue(const wchar_t* name, void* data, DWORD* size);
    // ERROR_INVALID_DATA (13) when the stored value is not a 4-byte REG_DWORD (the bytes may
    // already be in `value`); ERROR_MORE_DATA (234) for a longer value.
    [[nodiscard]] virtual DWORD QueryDWORDValue(const wchar_t* name, DWORD& value);
    // ERROR_INVALID_DATA (13) when the stored value is not an 8-byte REG_QWORD; ERROR_MORE_DATA (234) for a longer
    // value.
    [[nodiscard]] virtual DWORD QueryQWORDValue(const wchar_t* name, ULONGLONG& value);
    // Text of a REG_SZ or REG_EXPAND_SZ value; `value` is untouched on failure.
    [[nodiscard]] virtual DWORD QueryStringValue(const wchar_t* name, std::wstring& value);
    // `*length` (characters) is the buffer's room on entry and the stored
    // length, terminator included, on success; 0 on any failure. Without a
    // buffer it reports the room needed. ERROR_INVALID_DATA (13) for another type, an odd byte
    // count or a missing terminator.
    [[nodiscard]] virtual DWORD QueryStringValue(const wchar_t* name, wchar_t* buffer, DWORD* length);
    // As above for REG_MULTI_SZ: ERROR_INSUFFICIENT_BUFFER (122) for a buffer of fewer than 2
    // characters; ERROR_INVALID_DATA (13) for another type or a list not closed by two zeros.
    [[nodiscard]] virtual DWORD QueryMultiStringValue(const wchar_t* name, wchar_t* buffer, DWORD* length);

    [[nodiscard]] virtual DWORD GetKeySecurity(SECURITY_INFORMATION information, PSECURITY_DESCRIPTOR descriptor,
                                               DWORD* size);
    [[nodiscard]] virtual DWORD SetKeySecurity(SECURITY_INFORMATION information, PSECURITY_DESCRIPTOR descriptor);

    // Replace the held key only on success (the old one is closed, with
    // delete-on-close applied, and that close's result returned); a failure
    // keeps the previous key. `disposition` is written even on failure.
    [[nodiscard]] virtual DWORD Create(HKEY parent, const wchar_t* subKey, wchar_t* keyClass = nullptr,
                                       DWORD options = REG_OPTION_NON_VOLATILE,
                                       REGSAM access = KEY_READ | KEY_WRITE,
                                       SECURITY_ATTRIBUTES* security = nullptr, DWORD* disposition = nullptr);
    [[nodiscard]] virtual DWORD Open(HKEY parent, const wchar_t* subKey, REGSAM access = KEY_READ | KEY_WRITE);
    // Erases the key's content first when delete-on-close is set.
    virtual DWORD Close();
    [[nodiscard]] virtual DWORD Flush();
    // Hands the key to the caller without closing it.
    [[nodiscard]] virtual HKEY Detach();
    // Takes ownership of `key`; a key already held is let go without being
    // closed (its owner stays responsible for it).
    virtual void Attach(HKEY key);
    [[nodiscard]] virtual DWORD EnumKey(DWORD index, wchar_t* name, DWORD* nameLength,
                                        FILETIME* lastWriteTime = nullptr);
    [[nodiscard]] virtual DWORD NotifyChangeKeyValue(BOOL watchSubtree, DWORD filter, HANDLE event,
                                                     BOOL asynchronous = TRUE);
    // Deletes an empty subkey in the key's registry view. ERROR_INVALID_PARAMETER (87) for a missing or empty name.
    [[nodiscard]] virtual DWORD DeleteSubKey(const wchar_t* subKey);
    // Deletes a subkey with everything below it. ERROR_INVALID_PARAMETER (87) for a missing or empty name.
    [[nodiscard]] virtual DWORD RecurseDeleteKey(const wchar_t* subKey);
    // ERROR_INVALID_PARAMETER (87) for a missing name (an empty name is the default value).
    [[nodiscard]] virtual DWORD DeleteValue(const wchar_t* name);
    // Full access for Everyone, inherited by subkeys; see detail::GrantEveryoneAccess.
    [[nodiscard]] virtual DWORD GrantEveryoneAccess(bool recursive);
    virtual void SetDeleteOnClose(bool deleteOnClose);
    [[nodiscard]] virtual bool IsDeleteOnClose() const;

    [[nodiscard]] HKEY Handle() const noexcept { return key_.Get(); }
    // KEY_WOW64_64KEY / KEY_WOW64_32KEY of the access the key was opened with.
    [[nodiscard]] REGSAM ViewBits() const noexcept { return viewBits_; }

private:
    DWORD Replace(HKEY key, REGSAM access);

    UniqueKey key_;
    REGSAM viewBits_;
    bool deleteOnClose_;
};

}  // namespace Plinth::internal
