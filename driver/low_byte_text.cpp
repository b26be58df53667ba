/*
 * Keeps the low byte of each UTF-16 unit for 8-bit log text.
 */
#include "driver/low_byte_text.h"

std::string LowByteText(const std::wstring& text) {
    std::string narrow;
    narrow.reserve(text.size());
    for (const wchar_t unit : text) narrow += static_cast<char>(static_cast<unsigned char>(unit & 0xFF));
    return narrow;
}
