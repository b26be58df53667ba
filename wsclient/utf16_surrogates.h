#pragma once
// UTF-16 surrogate pairs, for the encoders that turn text into code points.

namespace registration::detail {

constexpr bool IsHighSurrogate(unsigned codeUnit) noexcept { return codeUnit >= 0xD800 && codeUnit <= 0xDBFF; }
constexpr bool IsLowSurrogate(unsigned codeUnit) noexcept { return codeUnit >= 0xDC00 && codeUnit <= 0xDFFF; }

// The code point of a high surrogate followed by a low one.
constexpr unsigned long CombineSurrogates(unsigned high, unsigned low) noexcept {
    return ((high - 0xD800ul) << 10) + (low - 0xDC00ul) + 0x10000;
}

}  // namespace registration::detail
