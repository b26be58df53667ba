/*
 * Replaces the raw read and write of the key implementation with a scrambled form. SetValue
 * narrows the name to the thread code page and turns text into UTF-8. It then packs type and data
 * into one record and stores it as REG_BINARY. QueryValue reads the whole binary value, unpacks it
 * and widens text back to UTF-16 before copying it out. The handle comes from the base class, so
 * opening and closing stay as they are.
 */
#include "platform/registry/obfuscated_reg_key_impl.h"

#include "platform/registry/scrambled_value.h"
#include "platform/registry/text_conversion.h"
#include "platform/registry/whole_value.h"

#include <cstring>
#include <string>
#include <vector>

namespace Plinth {

namespace {

// Value names go through the narrow registry calls in the thread's code
// page, where the rest of the suite keeps its scrambled values. A missing
// name stays missing (the default value).
DWORD NarrowName(const wchar_t* name, std::string& narrow) {
    // A null name stays null, so the default value is addressed.
    return name ? detail::ToNarrow(name, CP_THREAD_ACP, narrow) : ERROR_SUCCESS;
}

}  // namespace

CObfuscatedRegKeyImpl::~CObfuscatedRegKeyImpl() = default;

DWORD CObfuscatedRegKeyImpl::QueryValue(const wchar_t* name, DWORD* type, void* data, DWORD* size) {
    // A buffer without a size to bound it is refused before anything is read.
    if (data != nullptr && size == nullptr) return ERROR_INVALID_PARAMETER;
    std::string narrowName;
    DWORD result = NarrowName(name, narrowName);
    if (result != ERROR_SUCCESS) return result;
    DWORD storedType = REG_NONE;
    std::vector<BYTE> stored;
    // narrowName is passed only when a name was given, which keeps the default-value case as a
    // null name.
    result = detail::ReadWholeValue(Handle(), name ? narrowName.c_str() : nullptr, storedType, stored);
    if (result != ERROR_SUCCESS) return result;
    // Anything not stored as REG_BINARY cannot be a scrambled record.
    if (storedType != REG_BINARY) return ERROR_INVALID_DATA;
    detail::PlainValue value;
    result = detail::UnscrambleKeyValue(stored.data(), stored.size(), value);
    if (result != ERROR_SUCCESS) return result;

    const BYTE* bytes = value.data.data();
    size_t length = value.data.size();
    std::wstring wide;
    // Text is widened as decoded; no terminator is added beyond what was stored.
    if (detail::IsConvertedTextType(value.type)) {
        const std::string_view text(reinterpret_cast<const char*>(bytes), length);
        if (detail::ToWide(text, CP_UTF8, wide) != ERROR_SUCCESS) return ERROR_INVALID_DATA;
        bytes = reinterpret_cast<const BYTE*>(wide.data());
        length = wide.size() * sizeof(wchar_t);
    }
    // Checked after widening, since one UTF-8 byte of ASCII text becomes two bytes of UTF-16.
    if (length > MAXDWORD) return ERROR_INVALID_DATA;
    if (type) *type = value.type;
    // The type is reported even without a size. With a size, the bytes needed are reported before
    // the room check: 8 bytes of room for 12 answers 234 with *size 12.
    if (size == nullptr) return ERROR_SUCCESS;
    const DWORD room = *size;
    *size = static_cast<DWORD>(length);
    if (data == nullptr) return ERROR_SUCCESS;
    if (room < length) return ERROR_MORE_DATA;
    if (length > 0) std::memcpy(data, bytes, length);
    return ERROR_SUCCESS;
}

DWORD CObfuscatedRegKeyImpl::SetValue(const wchar_t* name, DWORD type, const void* data, DWORD size) {
    // Empty data is refused for every type, including a value passed with size 0.
    if (data == nullptr || size == 0) return ERROR_INVALID_PARAMETER;
    std::string narrowName;
    DWORD result = NarrowName(name, narrowName);
    if (result != ERROR_SUCCESS) return result;

    const BYTE* bytes = static_cast<const BYTE*>(data);
    size_t length = size;
    std::string utf8;
    if (detail::IsConvertedTextType(type)) {
        // Half a character is refused: dropping it would store something
        // else than was asked for.
        result = detail::ToNarrowValueText(data, size, CP_UTF8, utf8);
        if (result != ERROR_SUCCESS) return result;
        bytes = reinterpret_cast<const BYTE*>(utf8.data());
        length = utf8.size();
    }
    // The real type goes inside the record; the registry sees only REG_BINARY.
    const std::vector<BYTE> scrambled = detail::ScrambleKeyValue(type, bytes, length);
    if (scrambled.empty() || scrambled.size() > MAXDWORD) return ERROR_INVALID_PARAMETER;
    return static_cast<DWORD>(::RegSetValueExA(Handle(), name ? narrowName.c_str() : nullptr, 0, REG_BINARY,
                                               scrambled.data(), static_cast<DWORD>(scrambled.size())));
}

}  // namespace Plinth
