/*
 * Renders one registry value as a line of console text: the type's name, then the data in a form
 * chosen by type and size. Whole DWORDs and QWORDs show in decimal and hex, and the string types
 * are read as UTF-16. Data whose size does not fit its type, and every other type, falls back to
 * the hex bytes.
 */
#include "instructl/value_text.h"

#include <algorithm>
#include <cstring>
#include <cwchar>

namespace instructl {

namespace {

// Lowercase digits padded with zeros to `digits`, for example value 1 with 8 digits gives
// "0x00000001".
std::wstring Hex(unsigned long long value, int digits) {
    wchar_t buffer[24];
    std::swprintf(buffer, std::size(buffer), L"0x%0*llx", digits, value);
    return buffer;
}

std::wstring TypeName(DWORD type) {
    switch (type) {
        case REG_NONE: return L"REG_NONE";
        case REG_SZ: return L"REG_SZ";
        case REG_EXPAND_SZ: return L"REG_EXPAND_SZ";
        case REG_BINARY: return L"REG_BINARY";
        case REG_DWORD: return L"REG_DWORD";
        case REG_DWORD_BIG_ENDIAN: return L"REG_DWORD_BIG_ENDIAN";
        case REG_MULTI_SZ: return L"REG_MULTI_SZ";
        case REG_QWORD: return L"REG_QWORD";
        // A type with no name here shows its number instead, for example "type 42".
        default: return L"type " + std::to_wstring(type);
    }
}

// Two lowercase digits per byte with single spaces between them, for example bytes 01 02 FF give
// "01 02 ff"; zero bytes give an empty string.
std::wstring HexBytes(const BYTE* data, size_t size) {
    static const wchar_t kDigits[] = L"0123456789abcdef";
    std::wstring text;
    for (size_t i = 0; i < size; ++i) {
        if (i > 0) text.push_back(L' ');
        text.push_back(kDigits[data[i] >> 4]);
        text.push_back(kDigits[data[i] & 0x0F]);
    }
    return text;
}

std::wstring WideText(const BYTE* data, size_t size) {
    // The count rounds down, so an odd trailing byte would be left out; the callers only pass
    // sizes that are a multiple of two bytes.
    std::wstring text(size / sizeof(wchar_t), L'\0');
    if (!text.empty()) std::memcpy(text.data(), data, text.size() * sizeof(wchar_t));
    return text;
}

}  // namespace

std::wstring FormatRegistryValue(DWORD type, const BYTE* data, size_t size) {
    const std::wstring name = TypeName(type);
    // The size must match the type exactly. A REG_DWORD holding two bytes fails this test and
    // prints as hex bytes, for example "REG_DWORD 01 02".
    if (type == REG_DWORD && size == sizeof(DWORD)) {
        DWORD value = 0;
        std::memcpy(&value, data, sizeof(value));
        return name + L" " + std::to_wstring(value) + L" (" + Hex(value, 8) + L")";
    }
    if (type == REG_QWORD && size == sizeof(ULONGLONG)) {
        ULONGLONG value = 0;
        std::memcpy(&value, data, sizeof(value));
        return name + L" " + std::to_wstring(value) + L" (" + Hex(value, 16) + L")";
    }
    if ((type == REG_SZ || type == REG_EXPAND_SZ) && size % sizeof(wchar_t) == 0) {
        const std::wstring text = WideText(data, size);
        // The text stops at the first zero, so a stored terminator does not show; data with no
        // terminator shows in full.
        return name + L" " + text.substr(0, text.find(L'\0'));
    }
    if (type == REG_MULTI_SZ && size % sizeof(wchar_t) == 0) {
        const std::wstring text = WideText(data, size);
        std::wstring out = name;
        // For data "a\0b\0\0" this yields "a", then "b", then stops at the empty string, giving
        // REG_MULTI_SZ "a" "b".
        for (size_t start = 0; start < text.size();) {
            // min covers a last string with no terminator, where find returns npos; the string
            // then runs to the end of the data.
            const size_t end = std::min(text.find(L'\0', start), text.size());
            if (end == start) break;
            out += L" \"" + text.substr(start, end - start) + L"\"";
            start = end + 1;
        }
        return out;
    }
    // Empty data of any type shows the type name alone, with no trailing space.
    return size == 0 ? name : name + L" " + HexBytes(data, size);
}

}  // namespace instructl
