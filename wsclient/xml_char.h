#pragma once
// The characters an XML 1.0 document may hold (its Char production), literal
// or referenced: a parser refuses the whole document over one outside it.

namespace registration::detail {

constexpr bool IsXmlChar(unsigned long codePoint) noexcept {
    if (codePoint < 0x20) return codePoint == 0x09 || codePoint == 0x0A || codePoint == 0x0D;
    if (codePoint <= 0xD7FF) return true;
    if (codePoint <= 0xDFFF) return false;  // surrogates are code units, never characters
    if (codePoint <= 0xFFFD) return true;
    return codePoint >= 0x10000 && codePoint <= 0x10FFFF;
}

}  // namespace registration::detail
