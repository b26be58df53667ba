#pragma once
#include "platform/registry/obfuscated_reg_key_impl.h"
#include "platform/registry/reg_key_impl.h"

#include <memory>
#include <string>

namespace Plinth {

// A registry key with type-checked value accessors; every operation forwards
// to the implementation object and answers as documented there. Key objects
// are not copied: two of them share one key only through a shared
// implementation handed to the protected constructor. Destruction closes the
// key (for every object that shares it).
class CRegKey {
public:
    CRegKey();
    virtual ~CRegKey();
    CRegKey(const CRegKey&) = delete;
    CRegKey& operator=(const CRegKey&) = delete;

    [[nodiscard]] virtual DWORD QueryValue(const wchar_t* name, DWORD* type, void* data, DWORD* size);
    [[nodiscard]] virtual DWORD SetValue(const wchar_t* name, DWORD type, const void* data, DWORD size);
    [[nodiscard]] virtual DWORD SetGUIDValue(const wchar_t* name, REFGUID value);
    [[nodiscard]] virtual DWORD SetBinaryValue(const wchar_t* name, const void* data, DWORD size);
    [[nodiscard]] virtual DWORD SetDWORDValue(const wchar_t* name, DWORD value);
    [[nodiscard]] virtual DWORD SetQWORDValue(const wchar_t* name, ULONGLONG value);
    // type also accepts REG_EXPAND_SZ; the implementation writes the text with its terminator
    // under whichever type is given.
    [[nodiscard]] virtual DWORD SetStringValue(const wchar_t* name, const wchar_t* text, DWORD type = REG_SZ);
    [[nodiscard]] virtual DWORD SetMultiStringValue(const wchar_t* name, const wchar_t* list);
    [[nodiscard]] virtual DWORD QueryGUIDValue(const wchar_t* name, GUID& value);
    [[nodiscard]] virtual DWORD QueryBinaryValue(const wchar_t* name, void* data, DWORD* size);
    [[nodiscard]] virtual DWORD QueryDWORDValue(const wchar_t* name, DWORD& value);
    [[nodiscard]] virtual DWORD QueryQWORDValue(const wchar_t* name, ULONGLONG& value);
    [[nodiscard]] virtual DWORD QueryStringValue(const wchar_t* name, std::wstring& value);
    [[nodiscard]] virtual DWORD QueryStringValue(const wchar_t* name, wchar_t* buffer, DWORD* length);
    [[nodiscard]] virtual DWORD QueryMultiStringValue(const wchar_t* name, wchar_t* buffer, DWORD* length);
    [[nodiscard]] virtual DWORD GetKeySecurity(SECURITY_INFORMATION information, PSECURITY_DESCRIPTOR descriptor,
                                               DWORD* size);
    [[nodiscard]] virtual DWORD SetKeySecurity(SECURITY_INFORMATION information, PSECURITY_DESCRIPTOR descriptor);
    // The defaults create a persistent key opened for reading and writing; on success any key held
    // before is closed first, with delete-on-close applied.
    [[nodiscard]] virtual DWORD Create(HKEY parent, const wchar_t* subKey, wchar_t* keyClass = nullptr,
                                       DWORD options = REG_OPTION_NON_VOLATILE,
                                       REGSAM access = KEY_READ | KEY_WRITE,
                                       SECURITY_ATTRIBUTES* security = nullptr, DWORD* disposition = nullptr);
    [[nodiscard]] virtual DWORD Open(HKEY parent, const wchar_t* subKey, REGSAM access = KEY_READ | KEY_WRITE);
    [[nodiscard]] virtual DWORD Flush();
    [[nodiscard]] virtual DWORD EnumKey(DWORD index, wchar_t* name, DWORD* nameLength,
                                        FILETIME* lastWriteTime = nullptr);
    [[nodiscard]] virtual DWORD NotifyChangeKeyValue(BOOL watchSubtree, DWORD filter, HANDLE event,
                                                     BOOL asynchronous = TRUE);
    [[nodiscard]] virtual DWORD DeleteSubKey(const wchar_t* subKey);
    [[nodiscard]] virtual DWORD RecurseDeleteKey(const wchar_t* subKey);
    [[nodiscard]] virtual DWORD DeleteValue(const wchar_t* name);
    // On platforms other than Windows NT the implementation returns success without changing
    // anything.
    [[nodiscard]] virtual DWORD GrantEveryoneAccess(bool recursive);

    DWORD Close();
    // The returned handle is no longer closed by this object, so discarding it leaks the key.
    [[nodiscard]] HKEY Detach();
    void Attach(HKEY key);
    [[nodiscard]] HKEY Handle() const noexcept;

protected:
    // A derived class passes its own implementation here; every typed accessor reaches storage
    // through that implementation's raw read and write, so replacing those two changes how all
    // values are stored.
    explicit CRegKey(std::shared_ptr<internal::CRegKeyImpl> impl) noexcept;
    // Dereferences impl_ without a check, so impl_ must be set for as long as the object is used.
    [[nodiscard]] internal::CRegKeyImpl& Impl() const noexcept { return *impl_; }

private:
    std::shared_ptr<internal::CRegKeyImpl> impl_;
};

// The same key with its values stored scrambled (see CObfuscatedRegKeyImpl).
class CObfuscatedRegKey : public CRegKey {
public:
    CObfuscatedRegKey();
    ~CObfuscatedRegKey() override;
};

}  // namespace Plinth
