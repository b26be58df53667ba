/*
 * Reads the leading signed decimal of wide text as atoi does: leading spaces, one sign, digits up
 * to the first other character, clamped to int.
 */
#include "driver/decimal_text.h"

#include <climits>
#include <cwctype>

int ParseLeadingDecimal(const std::wstring& text) {
    size_t pos = 0;
    while (pos < text.size() && std::iswspace(text[pos])) ++pos;
    bool negative = false;
    if (pos < text.size() && (text[pos] == L'+' || text[pos] == L'-')) negative = text[pos++] == L'-';
    long long magnitude = 0;
    // The negative limit 2147483648 lets "-2147483648" end exactly at INT_MIN.
    const long long limit = negative ? -static_cast<long long>(INT_MIN) : INT_MAX;
    for (; pos < text.size() && text[pos] >= L'0' && text[pos] <= L'9'; ++pos) {
        magnitude = magnitude * 10 + (text[pos] - L'0');
        if (magnitude > limit) {
            magnitude = limit;
            break;
        }
    }
    return static_cast<int>(negative ? -magnitude : magnitude);
}
