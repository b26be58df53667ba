/*
 * Implements CRegKeyImpl over the Win32 registry functions. Every typed setter funnels into
 * SetValue and every typed getter into QueryValue, so a derived class that replaces those two
 * changes how all values are stored. Getters check the stored type and byte count after the read
 * and turn mismatches into ERROR_INVALID_DATA. Create and Open go through Replace, which closes
 * the previous key and records the WOW64 view bits of the access mask. DeleteSubKey,
 * RecurseDeleteKey and GrantEveryoneAccess pass those bits on, so they act in the view the key was
 * opened in.
 */
#include "platform/registry/reg_key_impl.h"

#include "platform/library_loader.h"
#include "platform/os_version.h"
#include "platform/registry/everyone_access.h"

#include <objbase.h>
#include <shlwapi.h>

#include <cwchar>
#include <memory>
#include <new>

namespace Plinth::internal {

namespace {

// Replace keeps only these bits of the access mask, so later deletes stay in the same registry
// view.
constexpr REGSAM kViewMask = KEY_WOW64_64KEY | KEY_WOW64_32KEY;
// Query, set, create subkey, enumerate, notify and read control.
constexpr REGSAM kRecurseDeleteAccess = 0x2001F;
// Well above the 39 characters, terminator included, that StringFromGUID2 writes for a braced
// GUID.
constexpr DWORD kGuidTextLength = 64;
// Registry key names are limited to 255 characters, so 256 holds any subkey name with its
// terminator during enumeration.
constexpr DWORD kKeyNameLength = 256;

using RegDeleteKeyExFunction = decltype(&::RegDeleteKeyExW);

// RegDeleteKeyExW is missing on old systems. Looked up once per process in
// the already loaded advapi32 (never loaded here); a miss is remembered too.
RegDeleteKeyExFunction RegDeleteKeyExEntry() {
    // The function-local static is initialised once even when several threads call first at the
    // same time, as C++ guarantees.
    static const RegDeleteKeyExFunction entry = [] {
        const HMODULE advapi = ::GetModuleHandleW(L"Advapi32.dll");
        return advapi ? GetEntryPoint<RegDeleteKeyExFunction>(advapi, "RegDeleteKeyExW")
                      : nullptr;
    }();
    return entry;
}

// Byte size for a buffer of `length` characters, kept within a DWORD.
DWORD ByteSize(DWORD length) {
    // Example: length 10 gives 20 bytes. Beyond MAXDWORD / 2 the result is clamped to MAXDWORD -
    // 1, an even count, so it still maps to whole characters.
    return length > MAXDWORD / sizeof(wchar_t) ? MAXDWORD - 1 : length * static_cast<DWORD>(sizeof(wchar_t));
}

// Character count that holds `bytes`, rounded up so that a caller who sizes
// a buffer from it reads the whole value (and then learns it is malformed).
DWORD CharactersFor(DWORD bytes) {
    // Example: 6 bytes give 3 characters, and 7 bytes give 3 + 1 = 4.
    return static_cast<DWORD>(bytes / sizeof(wchar_t) + bytes % sizeof(wchar_t));
}

}  // namespace

// Starts with no key held, no view bits and delete-on-close off.
CRegKeyImpl::CRegKeyImpl() noexcept : viewBits_(0), deleteOnClose_(false) {}

// A virtual call from a destructor runs this class's Close, not an override, so the handle is
// released and delete-on-close honoured here.
CRegKeyImpl::~CRegKeyImpl() { Close(); }

DWORD CRegKeyImpl::QueryValue(const wchar_t* name, DWORD* type, void* data, DWORD* size) {
    // No key check here: whatever the system answers for the held handle is returned unchanged.
    return static_cast<DWORD>(::RegQueryValueExW(key_.Get(), name, nullptr, type, static_cast<BYTE*>(data), size));
}

DWORD CRegKeyImpl::SetValue(const wchar_t* name, DWORD type, const void* data, DWORD size) {
    // No value of any type can be written empty; every string setter sends at least a terminator,
    // so those always pass this check.
    if (data == nullptr || size == 0) return ERROR_INVALID_PARAMETER;
    return static_cast<DWORD>(
        ::RegSetValueExW(key_.Get(), name, 0, type, static_cast<const BYTE*>(data), size));
}

DWORD CRegKeyImpl::SetGUIDValue(const wchar_t* name, REFGUID value) {
    wchar_t text[kGuidTextLength] = {};
    // The returned count includes the terminator and is 0 when the buffer is too small, so 39
    // characters store 78 bytes.
    const int length = ::StringFromGUID2(value, text, kGuidTextLength);
    if (length <= 0) return ERROR_INVALID_DATA;
    return SetValue(name, REG_SZ, text, static_cast<DWORD>(length) * sizeof(wchar_t));
}

DWORD CRegKeyImpl::SetBinaryValue(const wchar_t* name, const void* data, DWORD size) {
    return SetValue(name, REG_BINARY, data, size);
}

DWORD CRegKeyImpl::SetDWORDValue(const wchar_t* name, DWORD value) {
    return SetValue(name, REG_DWORD, &value, sizeof value);
}

DWORD CRegKeyImpl::SetQWORDValue(const wchar_t* name, ULONGLONG value) {
    return SetValue(name, REG_QWORD, &value, sizeof value);
}

DWORD CRegKeyImpl::SetStringValue(const wchar_t* name, const wchar_t* text, DWORD type) {
    if (text == nullptr) return ERROR_INVALID_DATA;
    // The +1 adds the terminator: "abc" becomes 4 characters, or 8 bytes.
    const size_t length = std::wcslen(text) + 1;
    // Keeps the byte count, characters times two, within a DWORD.
    if (length > MAXDWORD / sizeof(wchar_t)) return ERROR_INVALID_PARAMETER;
    return SetValue(name, type, text, static_cast<DWORD>(length * sizeof(wchar_t)));
}

DWORD CRegKeyImpl::SetMultiStringValue(const wchar_t* name, const wchar_t* list) {
    if (list == nullptr) return ERROR_INVALID_DATA;
    size_t characters = 0;
    // Sums each string plus its zero and stops after the empty string. Example: "a\0bc\0\0" counts
    // 2 + 3 + 1 = 6 characters, or 12 bytes. A list that never reaches an empty string would be
    // walked past its end.
    for (const wchar_t* item = list;;) {
        const size_t length = std::wcslen(item) + 1;
        characters += length;
        if (length == 1) break;  // the closing empty string
        item += length;
    }
    if (characters > MAXDWORD / sizeof(wchar_t)) return ERROR_INVALID_PARAMETER;
    return SetValue(name, REG_MULTI_SZ, list, static_cast<DWORD>(characters * sizeof(wchar_t)));
}

DWORD CRegKeyImpl::QueryGUIDValue(const wchar_t* name, GUID& value) {
    // Cleared first so that every early return leaves value zero.
    value = GUID{};
    wchar_t text[kGuidTextLength] = {};
    // A stored text longer than 64 characters fails in the read with ERROR_MORE_DATA.
    DWORD length = kGuidTextLength;
    const DWORD result = QueryStringValue(name, text, &length);
    if (result != ERROR_SUCCESS) return result;
    // CLSIDFromString would also accept a ProgID; only the braced form is a GUID here.
    if (text[0] != L'{') return ERROR_INVALID_DATA;
    // Parsed into a local so a failed parse leaves value zero.
    GUID parsed{};
    if (FAILED(::CLSIDFromString(text, &parsed))) return ERROR_INVALID_DATA;
    value = parsed;
    return ERROR_SUCCESS;
}

DWORD CRegKeyImpl::QueryBinaryValue(const wchar_t* name, void* data, DWORD* size) {
    // QueryValue does not check the key, so the check is made here.
    if (!key_) return ERROR_INVALID_PARAMETER;
    DWORD type = REG_NONE;
    const DWORD result = QueryValue(name, &type, data, size);
    if (result != ERROR_SUCCESS) return result;
    return type == REG_BINARY ? ERROR_SUCCESS : ERROR_INVALID_DATA;
}

DWORD CRegKeyImpl::QueryDWORDValue(const wchar_t* name, DWORD& value) {
    if (!key_) return ERROR_INVALID_PARAMETER;
    DWORD type = REG_NONE;
    // The size is the buffer's capacity: a longer value fails in the read, and a shorter one
    // succeeds with a smaller size that the type test below catches.
    DWORD size = sizeof value;
    const DWORD result = QueryValue(name, &type, &value, &size);
    if (result != ERROR_SUCCESS) return result;
    // A short REG_DWORD would leave part of `value` unset: refused as well.
    return type == REG_DWORD && size == sizeof value ? ERROR_SUCCESS : ERROR_INVALID_DATA;
}

DWORD CRegKeyImpl::QueryQWORDValue(const wchar_t* name, ULONGLONG& value) {
    if (!key_) return ERROR_INVALID_PARAMETER;
    DWORD type = REG_NONE;
    DWORD size = sizeof value;
    const DWORD result = QueryValue(name, &type, &value, &size);
    if (result != ERROR_SUCCESS) return result;
    return type == REG_QWORD && size == sizeof value ? ERROR_SUCCESS : ERROR_INVALID_DATA;
}

DWORD CRegKeyImpl::QueryStringValue(const wchar_t* name, std::wstring& value) {
    // The value may grow between asking its size and reading it; a few
    // rounds settle that, a value that keeps changing is reported as 234.
    DWORD result = ERROR_MORE_DATA;
    // Each round asks for the size, allocates, then reads; only ERROR_MORE_DATA from that read
    // starts another round, at most four in all.
    for (int attempt = 0; attempt < 4 && result == ERROR_MORE_DATA; ++attempt) {
        DWORD length = 0;
        result = QueryStringValue(name, nullptr, &length);
        if (result != ERROR_SUCCESS) return result;
        // A zero-byte value reports length 0, and room 1 still gives a buffer: the read then
        // stores an empty string and value becomes empty.
        const DWORD room = length > 0 ? length : 1;
        std::unique_ptr<wchar_t[]> buffer(new (std::nothrow) wchar_t[room]);
        if (!buffer) return ERROR_OUTOFMEMORY;
        length = room;
        result = QueryStringValue(name, buffer.get(), &length);
        // length includes the terminator, which wcsnlen drops, and it also stops at any embedded
        // zero: "ab\0" with length 3 gives "ab".
        if (result == ERROR_SUCCESS) value.assign(buffer.get(), wcsnlen(buffer.get(), length));
    }
    return result;
}

DWORD CRegKeyImpl::QueryStringValue(const wchar_t* name, wchar_t* buffer, DWORD* length) {
    if (length == nullptr) return ERROR_INVALID_PARAMETER;
    const DWORD room = *length;
    *length = 0;
    if (!key_) return ERROR_INVALID_PARAMETER;
    // The room in characters becomes bytes for the system call, clamped by ByteSize.
    DWORD bytes = ByteSize(room);
    DWORD type = REG_NONE;
    const DWORD result = QueryValue(name, &type, buffer, &bytes);
    if (result != ERROR_SUCCESS) return result;
    if (type != REG_SZ && type != REG_EXPAND_SZ) return ERROR_INVALID_DATA;
    // Size query: the byte count is rounded up to characters, so an odd count is reported as one
    // more character and then refused on the real read.
    if (buffer == nullptr) {
        *length = CharactersFor(bytes);
        return ERROR_SUCCESS;
    }
    // A zero-byte value succeeds with length 0, and the buffer gets an empty string when it has
    // room.
    if (bytes == 0) {
        if (room > 0) buffer[0] = L'\0';
        return ERROR_SUCCESS;
    }
    // Example: "ab\0" is 6 bytes, buffer[2] is zero, so length becomes 3; a 5-byte value is
    // refused as odd.
    if (bytes % sizeof(wchar_t) != 0 || buffer[bytes / sizeof(wchar_t) - 1] != L'\0') return ERROR_INVALID_DATA;
    *length = static_cast<DWORD>(bytes / sizeof(wchar_t));
    return ERROR_SUCCESS;
}

DWORD CRegKeyImpl::QueryMultiStringValue(const wchar_t* name, wchar_t* buffer, DWORD* length) {
    if (length == nullptr) return ERROR_INVALID_PARAMETER;
    // A real buffer needs room for two characters, checked before any read; the size query with a
    // null buffer is exempt.
    if (buffer != nullptr && *length < 2) return ERROR_INSUFFICIENT_BUFFER;
    DWORD bytes = ByteSize(*length);
    *length = 0;
    DWORD type = REG_NONE;
    const DWORD result = QueryValue(name, &type, buffer, &bytes);
    if (result != ERROR_SUCCESS) return result;
    if (type != REG_MULTI_SZ) return ERROR_INVALID_DATA;
    if (buffer == nullptr) {
        *length = CharactersFor(bytes);
        return ERROR_SUCCESS;
    }
    const DWORD characters = static_cast<DWORD>(bytes / sizeof(wchar_t));
    // Example: "a\0\0" is 6 bytes, 3 characters, and buffer[2] and buffer[1] are both zero, so it
    // is accepted with length 3. A 2-byte "\0" passes too, because the second-zero test needs at
    // least 4 bytes.
    if (bytes % sizeof(wchar_t) != 0 || bytes < sizeof(wchar_t) || buffer[characters - 1] != L'\0' ||
        (bytes >= 2 * sizeof(wchar_t) && buffer[characters - 2] != L'\0'))
        return ERROR_INVALID_DATA;
    *length = characters;
    return ERROR_SUCCESS;
}

DWORD CRegKeyImpl::GetKeySecurity(SECURITY_INFORMATION information, PSECURITY_DESCRIPTOR descriptor,
                                  DWORD* size) {
    if (!key_ || size == nullptr) return ERROR_INVALID_PARAMETER;
    return static_cast<DWORD>(::RegGetKeySecurity(key_.Get(), information, descriptor, size));
}

DWORD CRegKeyImpl::SetKeySecurity(SECURITY_INFORMATION information, PSECURITY_DESCRIPTOR descriptor) {
    if (!key_ || descriptor == nullptr) return ERROR_INVALID_PARAMETER;
    return static_cast<DWORD>(::RegSetKeySecurity(key_.Get(), information, descriptor));
}

DWORD CRegKeyImpl::Replace(HKEY key, REGSAM access) {
    // The old key is closed first so its delete-on-close acts on it, not on the new key; a
    // successful open can therefore still report a failed close.
    const DWORD closed = Close();
    key_.Reset(key);
    viewBits_ = access & kViewMask;
    // Delete-on-close never carries over to a newly held key.
    deleteOnClose_ = false;
    return closed;
}

DWORD CRegKeyImpl::Create(HKEY parent, const wchar_t* subKey, wchar_t* keyClass, DWORD options, REGSAM access,
                          SECURITY_ATTRIBUTES* security, DWORD* disposition) {
    HKEY created = nullptr;
    DWORD createdDisposition = 0;
    const LSTATUS status = ::RegCreateKeyExW(parent, subKey, 0, keyClass, options, access, security, &created,
                                             &createdDisposition);
    if (disposition) *disposition = createdDisposition;
    if (status != ERROR_SUCCESS) return static_cast<DWORD>(status);
    return Replace(created, access);
}

DWORD CRegKeyImpl::Open(HKEY parent, const wchar_t* subKey, REGSAM access) {
    HKEY opened = nullptr;
    const LSTATUS status = ::RegOpenKeyExW(parent, subKey, 0, access, &opened);
    if (status != ERROR_SUCCESS) return static_cast<DWORD>(status);
    return Replace(opened, access);
}

DWORD CRegKeyImpl::Close() {
    // View bits are cleared even when no key is held.
    viewBits_ = 0;
    if (!key_) return ERROR_SUCCESS;
    if (deleteOnClose_) {
        // An empty subkey name makes SHDeleteKeyW erase the key's own values
        // and subkeys; its result does not change what Close reports.
        ::SHDeleteKeyW(key_.Get(), L"");
        deleteOnClose_ = false;
    }
    // Release empties key_ before closing, so UniqueKey never closes the handle again and a second
    // Close returns success.
    return static_cast<DWORD>(::RegCloseKey(key_.Release()));
}

DWORD CRegKeyImpl::Flush() {
    if (!key_) return ERROR_INVALID_PARAMETER;
    return static_cast<DWORD>(::RegFlushKey(key_.Get()));
}

HKEY CRegKeyImpl::Detach() {
    // Cleared so that a later Close on this object neither deletes nor reports anything for the
    // detached key.
    viewBits_ = 0;
    deleteOnClose_ = false;
    return key_.Release();
}

void CRegKeyImpl::Attach(HKEY key) {
    // A key already held is let go, not closed: whoever attaches over it
    // still owns it (for example the code that detached it earlier), and
    // closing it here would pull the handle out from under that owner.
    static_cast<void>(key_.Release());
    key_.Reset(key);
    viewBits_ = 0;
    deleteOnClose_ = false;
}

DWORD CRegKeyImpl::EnumKey(DWORD index, wchar_t* name, DWORD* nameLength, FILETIME* lastWriteTime) {
    if (!key_ || name == nullptr || nameLength == nullptr) return ERROR_INVALID_PARAMETER;
    FILETIME ignored{};
    return static_cast<DWORD>(::RegEnumKeyExW(key_.Get(), index, name, nameLength, nullptr, nullptr, nullptr,
                                              lastWriteTime ? lastWriteTime : &ignored));
}

DWORD CRegKeyImpl::NotifyChangeKeyValue(BOOL watchSubtree, DWORD filter, HANDLE event, BOOL asynchronous) {
    if (!key_) return ERROR_INVALID_PARAMETER;
    return static_cast<DWORD>(::RegNotifyChangeKeyValue(key_.Get(), watchSubtree, filter, event, asynchronous));
}

DWORD CRegKeyImpl::DeleteSubKey(const wchar_t* subKey) {
    // An empty name would make the system delete the held key itself.
    if (!key_ || subKey == nullptr || *subKey == L'\0') return ERROR_INVALID_PARAMETER;
    // RegDeleteKeyExW receives the key's view bits so the subkey is removed from the view it was
    // opened in; RegDeleteKeyW is used only when that entry point is absent.
    if (const RegDeleteKeyExFunction deleteKeyEx = RegDeleteKeyExEntry())
        return static_cast<DWORD>(deleteKeyEx(key_.Get(), subKey, viewBits_, 0));
    return static_cast<DWORD>(::RegDeleteKeyW(key_.Get(), subKey));
}

DWORD CRegKeyImpl::RecurseDeleteKey(const wchar_t* subKey) {
    if (!key_ || subKey == nullptr || *subKey == L'\0') return ERROR_INVALID_PARAMETER;
    {
        // The inner block destroys child, closing its handle, before DeleteSubKey runs on the same
        // subkey.
        CRegKeyImpl child;
        // The parent's view bits are added so the walk below stays in the same registry view.
        const DWORD opened = child.Open(key_.Get(), subKey, viewBits_ | kRecurseDeleteAccess);
        if (opened != ERROR_SUCCESS) return opened;
        // Always index 0: each deletion shifts the remaining subkeys down.
        // The first failure stops the walk; deleting the subkey then fails
        // too and reports it.
        wchar_t name[kKeyNameLength];
        for (;;) {
            DWORD length = kKeyNameLength;
            if (child.EnumKey(0, name, &length) != ERROR_SUCCESS) break;
            // Recursion goes one level deeper for each level of subkeys.
            if (child.RecurseDeleteKey(name) != ERROR_SUCCESS) break;
        }
    }
    // If any descendant could not be removed, the subkey is not empty, so this fails and reports
    // that outcome.
    return DeleteSubKey(subKey);
}

DWORD CRegKeyImpl::DeleteValue(const wchar_t* name) {
    if (!key_ || name == nullptr) return ERROR_INVALID_PARAMETER;
    return static_cast<DWORD>(::RegDeleteValueW(key_.Get(), name));
}

DWORD CRegKeyImpl::GrantEveryoneAccess(bool recursive) {
    if (!key_) return ERROR_INVALID_PARAMETER;
    if (!IsOsPlatform(VER_PLATFORM_WIN32_NT)) return ERROR_SUCCESS;
    // The view bits keep any walk in the key's view, and kKeyNameLength bounds the subkey names it
    // reads.
    return detail::GrantEveryoneAccess(key_.Get(), recursive, kKeyNameLength, viewBits_,
                                       detail::SystemSecurityApi());
}

// Only records the flag; Close and the destructor act on it, while Replace, Detach and Attach
// reset it.
void CRegKeyImpl::SetDeleteOnClose(bool deleteOnClose) { deleteOnClose_ = deleteOnClose; }

bool CRegKeyImpl::IsDeleteOnClose() const { return deleteOnClose_; }

}  // namespace Plinth::internal
