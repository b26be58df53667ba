/*
 * Turns a proxy setting's text into a host and a 16-bit port without looking anything up:
 * SplitProxyText lower-cases a copy, keeps only the "http=" entry when there is one, splits at the
 * first colon and hands the rest to ReadPortNumber.
 */
#include "connectivity/proxy_text.h"

namespace connectivity {

namespace {

constexpr std::string_view kHttpProxyTag = "http=";

// The C-locale isspace set: space plus tab, line feed, vertical tab, form feed and carriage return
// (9 to 13).
bool IsBlank(char c) noexcept { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool IsDigit(char c) noexcept { return c >= '0' && c <= '9'; }
char ToLower(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

uint16_t ReadPortNumber(std::string_view text) noexcept {
    size_t at = 0;
    while (at < text.size() && IsBlank(text[at])) ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
    // The C library's atoi saturates at the ends of int, as strtol does.
    constexpr uint64_t kLimit = uint64_t{1} << 31;
    uint64_t magnitude = 0;
    for (; at < text.size() && IsDigit(text[at]); ++at) {
        magnitude = magnitude * 10u + static_cast<uint64_t>(text[at] - '0');
        if (magnitude > kLimit) magnitude = kLimit;
    }
    if (!negative && magnitude == kLimit) magnitude = kLimit - 1;
    // Negation wraps in 64 bits and is cut to 32, giving two's complement: "-1" becomes
    // 0xFFFFFFFF, then 65535; "70000" keeps only its low 16 bits, 4464.
    const uint32_t value = static_cast<uint32_t>(negative ? 0u - magnitude : magnitude);
    return static_cast<uint16_t>(value & 0xFFFFu);
}

ProxyTextParts SplitProxyText(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) c = ToLower(c);

    std::string_view server = lower;
    const size_t tag = server.find(kHttpProxyTag);
    if (tag != std::string_view::npos) {
        server.remove_prefix(tag + kHttpProxyTag.size());
        server = server.substr(0, server.find(';'));
    }
    ProxyTextParts parts;
    const size_t colon = server.find(':');
    parts.host = std::string(server.substr(0, colon));
    if (colon != std::string_view::npos) parts.port = ReadPortNumber(server.substr(colon + 1));
    return parts;
}

}  // namespace connectivity
