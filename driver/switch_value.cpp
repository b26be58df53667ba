/*
 * Scans the value once, stopping at the first '/', quotation mark or control code; an empty value
 * passes.
 */
#include "driver/switch_value.h"

namespace SwitchValue {

bool IsPlain(std::wstring_view value) noexcept {
    for (const wchar_t c : value) {
        if (c == L'/' || c == L'"') return false;
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return false;
    }
    return true;
}

}  // namespace SwitchValue
