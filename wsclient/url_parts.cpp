/*
 * Splits an endpoint URL into the fixed fields of UrlParts. SplitUrl first runs EscapeUrl, which
 * percent-encodes unsafe ASCII and writes non-ASCII as UTF-8 bytes. Split then cuts the escaped
 * text into scheme, optional user and password, host, port, path and extra info. Any failure
 * leaves every field of parts empty.
 */
#include "wsclient/url_parts.h"

#include "wsclient/utf16_surrogates.h"

#include <cwchar>
#include <cwctype>

namespace registration {
namespace {

struct SchemeInfo {
    const wchar_t* name;
    UrlScheme kind;
    unsigned short defaultPort;
};
constexpr SchemeInfo kSchemes[] = {
    {L"https", UrlScheme::Https, 443}, {L"http", UrlScheme::Http, 80},       {L"ftp", UrlScheme::Ftp, 21},
    {L"gopher", UrlScheme::Gopher, 70}, {L"socks", UrlScheme::Socks, 1080},
};

template <std::size_t N>
bool CopyField(wchar_t (&field)[N], const std::wstring& text, std::size_t begin, std::size_t end) {
    // The field must keep room for its terminator: host[256] takes at most 255 characters.
    if (end - begin >= N) return false;
    text.copy(field, end - begin, begin);
    field[end - begin] = L'\0';
    return true;
}

bool Split(const std::wstring& url, UrlParts& parts) {
    const std::size_t schemeEnd = url.find(L"://");
    // A scheme must be present and non-empty, so "://host" is refused.
    if (schemeEnd == std::wstring::npos || schemeEnd == 0) return false;
    if (!CopyField(parts.scheme, url, 0, schemeEnd)) return false;
    const SchemeInfo* scheme = nullptr;
    // Case-insensitive, so "HTTPS" matches; table names are distinct, so at most one entry
    // matches.
    for (const SchemeInfo& info : kSchemes)
        if (_wcsicmp(parts.scheme, info.name) == 0) scheme = &info;
    if (scheme == nullptr) return false;
    parts.kind = scheme->kind;
    parts.port = scheme->defaultPort;

    const std::size_t authorityBegin = schemeEnd + 3;
    std::size_t authorityEnd = url.find_first_of(L"/?#", authorityBegin);
    if (authorityEnd == std::wstring::npos) authorityEnd = url.size();

    std::size_t hostBegin = authorityBegin;
    const std::size_t at = url.rfind(L'@', authorityEnd - 1);
    // The last '@' in the authority ends the user info. The user name stops at the first ':'
    // before it, so "u:p@h" gives user "u", password "p" and host "h".
    if (at != std::wstring::npos && at >= authorityBegin) {
        const std::size_t colon = url.find(L':', authorityBegin);
        const std::size_t userEnd = (colon != std::wstring::npos && colon < at) ? colon : at;
        if (!CopyField(parts.userName, url, authorityBegin, userEnd)) return false;
        if (userEnd < at && !CopyField(parts.password, url, userEnd + 1, at)) return false;
        hostBegin = at + 1;
    }

    std::size_t hostEnd = authorityEnd;
    std::size_t portColon = std::wstring::npos;
    // A bracketed host keeps its brackets, so "[::1]:8080" gives host "[::1]". Only ':' may follow
    // the closing bracket.
    if (hostBegin < authorityEnd && url[hostBegin] == L'[') {
        const std::size_t close = url.find(L']', hostBegin);
        if (close == std::wstring::npos || close >= authorityEnd) return false;
        hostEnd = close + 1;
        if (hostEnd < authorityEnd) {
            if (url[hostEnd] != L':') return false;
            portColon = hostEnd;
        }
    } else {
        portColon = url.find(L':', hostBegin);
        if (portColon != std::wstring::npos && portColon >= authorityEnd) portColon = std::wstring::npos;
        if (portColon != std::wstring::npos) hostEnd = portColon;
    }
    if (hostEnd == hostBegin) return false;
    if (!CopyField(parts.host, url, hostBegin, hostEnd)) return false;
    if (portColon != std::wstring::npos) {
        const std::size_t digitsBegin = portColon + 1;
        // At most five digits, so the sum cannot overflow before the range check: "99999" and "0"
        // are refused, and an empty port after ':' is too.
        if (digitsBegin == authorityEnd || authorityEnd - digitsBegin > 5) return false;
        unsigned long port = 0;
        for (std::size_t i = digitsBegin; i < authorityEnd; ++i) {
            if (!std::iswdigit(url[i])) return false;
            port = port * 10 + (url[i] - L'0');
        }
        if (port == 0 || port > 65535) return false;
        parts.port = static_cast<unsigned short>(port);
    }

    std::size_t extraBegin = url.find_first_of(L"?#", authorityEnd);
    if (extraBegin == std::wstring::npos) extraBegin = url.size();
    return CopyField(parts.path, url, authorityEnd, extraBegin) &&
           CopyField(parts.extraInfo, url, extraBegin, url.size());
}

}  // namespace

bool EscapeUrl(const wchar_t* url, std::wstring& escaped) {
    static constexpr wchar_t kHex[] = L"0123456789ABCDEF";
    escaped.clear();
    if (url == nullptr) return false;
    auto appendByte = [&](unsigned byte) {
        escaped += L'%';
        escaped += kHex[byte >> 4];
        escaped += kHex[byte & 0xF];
    };
    for (const wchar_t* p = url; *p != L'\0'; ++p) {
        // Each unit is taken as 16 bits whatever the width of wchar_t.
        const unsigned c = static_cast<unsigned short>(*p);
        if (c <= 0x20 || c == 0x7F || c == L'"' || c == L'<' || c == L'>') {
            appendByte(c);
        } else if (c < 0x80) {
            escaped += static_cast<wchar_t>(c);
        } else {
            unsigned long codePoint = c;
            if (detail::IsHighSurrogate(c) && detail::IsLowSurrogate(static_cast<unsigned short>(p[1]))) {
                codePoint = detail::CombineSurrogates(c, static_cast<unsigned short>(p[1]));
                ++p;
            } else if (detail::IsHighSurrogate(c) || detail::IsLowSurrogate(c)) {
                return false;  // a lone surrogate has no UTF-8 form
            }
            // U+00E9 gives 0xC0|0x03 then 0x80|0x29, that is "%C3%A9".
            if (codePoint < 0x800) {
                appendByte(0xC0 | (codePoint >> 6));
            } else if (codePoint < 0x10000) {
                appendByte(0xE0 | (codePoint >> 12));
                appendByte(0x80 | ((codePoint >> 6) & 0x3F));
            } else {
                appendByte(0xF0 | (codePoint >> 18));
                appendByte(0x80 | ((codePoint >> 12) & 0x3F));
                appendByte(0x80 | ((codePoint >> 6) & 0x3F));
            }
            appendByte(0x80 | (codePoint & 0x3F));
        }
        // Checked after each character, so escaping stops as soon as the cap is passed.
        if (escaped.size() > kMaxEscapedUrlLength) return false;
    }
    return true;
}

bool SplitUrl(const wchar_t* url, UrlParts& parts) {
    // Cleared first so that fields the URL lacks, such as the password, end up empty.
    parts = UrlParts{};
    std::wstring escaped;
    if (EscapeUrl(url, escaped) && Split(escaped, parts)) return true;
    parts = UrlParts{};
    return false;
}

}  // namespace registration
