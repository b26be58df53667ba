#pragma once
#include <string>

// The leading signed decimal number of `text`: white space skipped, an
// optional sign, then digits up to the first other character. 0 without
// digits; numbers beyond the int range are clamped to its ends.
[[nodiscard]] int ParseLeadingDecimal(const std::wstring& text);
