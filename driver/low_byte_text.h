#pragma once
#include <string>

// The 8-bit rendering of a path in log records: each UTF-16 unit cut to its
// low byte, one character at a time, as the suite's support tools expect.
[[nodiscard]] std::string LowByteText(const std::wstring& text);
