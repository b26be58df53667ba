#pragma once
// Element and namespace names are compared through this hash first: a quick
// filter, a name matches only when hash, length and every code unit agree.
#include <cstddef>
#include <cstdint>

namespace registration {

constexpr std::uint32_t SoapHash(const wchar_t* name, std::size_t length) noexcept {
    std::uint32_t hash = 0;
    for (std::size_t i = 0; i < length; ++i) hash = hash * 33u + static_cast<std::uint16_t>(name[i]);
    return hash;
}

template <std::size_t N>
constexpr std::uint32_t SoapHash(const wchar_t (&name)[N]) noexcept {
    return SoapHash(name, N - 1);
}

// True when (name, length) is exactly `expected` (whose hash is given).
inline bool SoapNameIs(const wchar_t* name, int length, const wchar_t* expected, int expectedLength,
                       std::uint32_t expectedHash) noexcept {
    if (length != expectedLength || name == nullptr) return false;
    if (SoapHash(name, static_cast<std::size_t>(length)) != expectedHash) return false;
    for (int i = 0; i < length; ++i)
        if (name[i] != expected[i]) return false;
    return true;
}

}  // namespace registration
