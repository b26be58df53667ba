#pragma once
// An endpoint URL split into the fixed-size fields the transport connects
// with. Pure: no system calls.
#include "platform/win32.h"

#include <string>

namespace registration {

enum class UrlScheme { Unknown, Http, Https, Ftp, Gopher, Socks };

inline constexpr std::size_t kMaxEscapedUrlLength = 2083;

struct UrlParts {
    wchar_t scheme[32];
    wchar_t host[256];
    wchar_t userName[128];
    wchar_t password[128];
    wchar_t path[2048];
    wchar_t extraInfo[2048];  // from the first "?" or "#" after the host on
    unsigned short port;
    UrlScheme kind;
};

// Escapes the characters that may not appear in a URL (controls, space, DEL,
// quotation mark, angle brackets and non-ASCII, the latter as UTF-8). False
// when the result would exceed kMaxEscapedUrlLength characters.
[[nodiscard]] bool EscapeUrl(const wchar_t* url, std::wstring& escaped);

// Splits `url` (after EscapeUrl). False when it has no known scheme, no host,
// a bad port or a part that does not fit its field; `parts` is then all empty,
// so nothing of an earlier URL survives.
[[nodiscard]] bool SplitUrl(const wchar_t* url, UrlParts& parts);

}  // namespace registration
