/*
 * Implements FlatRegKey, which opens or creates keys through the narrow registry calls and keeps a
 * handle together with a status code. Create and Open first close any key already held, then
 * record their result in status_, and every value operation checks status_ before it touches the
 * registry. QueryValue takes one of three routes: a scrambled value is read whole, unscrambled and
 * its UTF-8 text widened. A converting read with a size is read whole and its text widened from
 * the thread code page, and any other read goes straight to the narrow query. SetValue narrows
 * UTF-16 text before writing, and scrambles it when asked.
 */
#include "platform/registry/flat_reg_key.h"

#include "platform/os_version.h"
#include "platform/registry/everyone_access.h"
#include "platform/registry/scrambled_value.h"
#include "platform/registry/text_conversion.h"
#include "platform/registry/whole_value.h"

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace Plinth {

namespace {

// Only the view bits of an access mask are passed on to the grant, so subkeys are opened in the
// same registry view as the key.
constexpr REGSAM kViewMask = KEY_WOW64_64KEY | KEY_WOW64_32KEY;
constexpr DWORD kFlatNameLength = 260;

// Hands `length` bytes to the caller: the size alone without a buffer, 234
// with the needed size when the buffer is too small.
DWORD CopyOut(const void* bytes, size_t length, void* data, DWORD* size) {
    // A length that does not fit in 32 bits cannot be reported in *size, so such a value is
    // refused as invalid data.
    if (length > MAXDWORD) return ERROR_INVALID_DATA;
    // Without a size, the only accepted call is one that passes no buffer either.
    if (size == nullptr) return data == nullptr ? ERROR_SUCCESS : ERROR_INVALID_PARAMETER;
    const DWORD room = *size;
    *size = static_cast<DWORD>(length);
    if (data == nullptr) return ERROR_SUCCESS;
    if (room < length) return ERROR_MORE_DATA;
    if (length > 0) std::memcpy(data, bytes, length);
    return ERROR_SUCCESS;
}

// Windows hands text out as stored, without a terminator when it was stored
// without one; our readers rely on one.
void TerminateText(std::wstring& text, DWORD type) {
    // A REG_SZ "ab" stored as two bytes widens to two characters and gains one terminator, so 6
    // bytes go out.
    if (text.empty() || text.back() != L'\0') text.push_back(L'\0');
    // A multi-string also needs a closing empty string: "a\0" becomes "a\0\0". An empty value gets
    // one L'\0' above and a second one here.
    if (type == REG_MULTI_SZ && (text.size() < 2 || text[text.size() - 2] != L'\0')) text.push_back(L'\0');
}

}  // namespace

// A key that is already closed is left alone; a key whose open failed also has a status other than
// 6, so it is reset here to 6.
void FlatRegKey::Close() noexcept {
    if (status_ == ERROR_INVALID_HANDLE) return;
    key_.Reset();
    status_ = ERROR_INVALID_HANDLE;
}

// Always under HKEY_LOCAL_MACHINE, with no class, options 0 and default security attributes.
DWORD FlatRegKey::Create(const char* subKey, DWORD* disposition, DWORD flags, REGSAM access) {
    Close();
    DWORD created = 0;
    status_ = static_cast<DWORD>(::RegCreateKeyExA(HKEY_LOCAL_MACHINE, subKey, 0, nullptr, 0, access, nullptr,
                                                   key_.Receive(), &created));
    if (disposition) *disposition = created;
    if (status_ != ERROR_SUCCESS) return status_;
    // kGrantEveryone grants in any case, kGrantEveryoneIfCreated only when the disposition reports
    // a new key. Recursion is asked for only on an existing key, since a new key has no subkeys.
    const bool grant = (flags & kGrantEveryone) != 0 ||
                       ((flags & kGrantEveryoneIfCreated) != 0 && created == REG_CREATED_NEW_KEY);
    // Tested as any overlap with KEY_ALL_ACCESS, not as the full mask.
    if (grant && (access & KEY_ALL_ACCESS) != 0) {
        // Best effort: the key itself is usable whether or not the grant held.
        (void)detail::FlatGrantEveryoneAccess(key_.Get(), created == REG_OPENED_EXISTING_KEY, access & kViewMask);
    }
    return status_;
}

DWORD FlatRegKey::Open(HKEY root, const char* subKey, REGSAM access) {
    Close();
    status_ = static_cast<DWORD>(::RegOpenKeyExA(root, subKey, 0, access, key_.Receive()));
    return status_;
}

DWORD FlatRegKey::QueryValue(const char* name, DWORD* type, void* data, DWORD* size, DWORD flags,
                             bool convert) const {
    // A closed key answers 6 and a key whose open failed answers that open's error, in both cases
    // without any registry call.
    if (status_ != ERROR_SUCCESS) return status_;
    const bool expandableAsText = (flags & kExpandableAsText) != 0;
    // Decides from the stored type whether the bytes go out as UTF-16; REG_EXPAND_SZ counts only
    // with kExpandableAsText.
    const auto handedOutWide = [convert, expandableAsText](DWORD storedType) {
        return convert &&
               (detail::IsConvertedTextType(storedType) || (expandableAsText && storedType == REG_EXPAND_SZ));
    };

    if ((flags & kScrambled) != 0) {
        // At least one of size or type must be asked for; `data` without a size is caught later by
        // CopyOut.
        if (size == nullptr && type == nullptr) return ERROR_INVALID_PARAMETER;
        DWORD storedType = REG_NONE;
        std::vector<BYTE> stored;
        DWORD result = detail::ReadWholeValue(key_.Get(), name, storedType, stored);
        if (result != ERROR_SUCCESS) return result;
        // The scrambled form is always stored as REG_BINARY, so a value of any other stored type
        // cannot be one.
        if (storedType != REG_BINARY) return ERROR_INVALID_DATA;
        detail::PlainValue value;
        result = detail::UnscrambleFlatValue(stored.data(), stored.size(), value);
        if (result != ERROR_SUCCESS) return result;
        // The type reported is the real type kept inside the scrambled record, not REG_BINARY.
        if (type) *type = value.type;
        if (!handedOutWide(value.type)) return CopyOut(value.data.data(), value.data.size(), data, size);
        std::wstring wide;
        const std::string_view text(reinterpret_cast<const char*>(value.data.data()), value.data.size());
        // Scrambled text is kept as UTF-8; bytes that do not decode are reported as invalid data
        // rather than as a conversion error.
        if (detail::ToWide(text, CP_UTF8, wide) != ERROR_SUCCESS) return ERROR_INVALID_DATA;
        TerminateText(wide, value.type);
        return CopyOut(wide.data(), wide.size() * sizeof(wchar_t), data, size);
    }

    // Without a size there is nowhere to report a converted length, and without `convert` the
    // bytes go out as stored, so both cases go straight to the narrow query.
    if (!(convert && size != nullptr))
        return static_cast<DWORD>(detail::NarrowQueryValue()(key_.Get(), name, nullptr, type, static_cast<BYTE*>(data), size));

    // Only the stored type tells whether the value is converted, so it is
    // read whole once and decided on afterwards.
    DWORD storedType = REG_NONE;
    std::vector<BYTE> stored;
    DWORD result = detail::ReadWholeValue(key_.Get(), name, storedType, stored);
    if (result != ERROR_SUCCESS) return result;
    // The type is reported even when the copy below then answers 234.
    if (type) *type = storedType;
    if (!handedOutWide(storedType)) return CopyOut(stored.data(), stored.size(), data, size);
    std::wstring wide;
    // Plain text was written in the thread code page by SetValue, so it is widened from that same
    // page.
    result = detail::ToWide(std::string_view(reinterpret_cast<const char*>(stored.data()), stored.size()),
                            CP_THREAD_ACP, wide);
    if (result != ERROR_SUCCESS) return result;
    TerminateText(wide, storedType);
    return CopyOut(wide.data(), wide.size() * sizeof(wchar_t), data, size);
}

DWORD FlatRegKey::SetValue(const char* name, DWORD type, const void* data, DWORD size, DWORD flags,
                           bool convert) const {
    if (status_ != ERROR_SUCCESS) return status_;
    const bool scrambled = (flags & kScrambled) != 0;
    // Scrambling needs bytes to work on, so empty data is refused before any conversion.
    if (scrambled && (data == nullptr || size == 0)) return ERROR_INVALID_PARAMETER;

    const BYTE* bytes = static_cast<const BYTE*>(data);
    size_t length = size;
    std::string narrow;
    // Only the converted text types are narrowed; every other type is written as given.
    if (convert && detail::IsConvertedTextType(type) && data != nullptr) {
        // Plain text goes to the narrow registry call in the thread's code
        // page; scrambled text is kept as UTF-8, which holds every character.
        const DWORD result = detail::ToNarrowValueText(data, size, scrambled ? CP_UTF8 : CP_THREAD_ACP, narrow);
        if (result != ERROR_SUCCESS) return result;
        bytes = reinterpret_cast<const BYTE*>(narrow.data());
        length = narrow.size();
    }
    // Not scrambled: the bytes, narrowed or not, are written under their real type.
    if (!scrambled) {
        return static_cast<DWORD>(
            ::RegSetValueExA(key_.Get(), name, 0, type, bytes, static_cast<DWORD>(length)));
    }
    // The record carries the real type inside it and is stored as REG_BINARY; an empty record is
    // refused.
    const std::vector<BYTE> stored = detail::ScrambleFlatValue(type, bytes, length);
    if (stored.empty() || stored.size() > MAXDWORD) return ERROR_INVALID_PARAMETER;
    return static_cast<DWORD>(
        ::RegSetValueExA(key_.Get(), name, 0, REG_BINARY, stored.data(), static_cast<DWORD>(stored.size())));
}

namespace detail {

DWORD FlatGrantEveryoneAccess(HKEY key, bool recursive, REGSAM view) {
    // Outside the NT family no grant is tried and 1 comes back; Create ignores the result either
    // way.
    if (!IsOsPlatform(VER_PLATFORM_WIN32_NT)) return 1;
    return GrantEveryoneAccess(key, recursive, kFlatNameLength, view, SystemSecurityApi());
}

}  // namespace detail

}  // namespace Plinth
