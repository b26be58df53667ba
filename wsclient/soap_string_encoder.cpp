/*
 * Turns a wide string into printable ASCII for a request body. The three markup characters become
 * entity references and printable ASCII passes unchanged. A surrogate pair becomes one six-digit
 * character reference, and any other XML character becomes a four-digit one. Anything XML forbids
 * becomes U+FFFD and is counted.
 */
#include "wsclient/soap_string_encoder.h"

#include "wsclient/utf16_surrogates.h"
#include "wsclient/xml_char.h"

#include <cstdio>

namespace registration {
namespace {

void AppendReference(std::string& out, unsigned long codePoint, int digits) {
    char buffer[16];
    std::snprintf(buffer, sizeof(buffer), digits == 6 ? "&#x%06lX;" : "&#x%04lX;", codePoint);
    out += buffer;
}

}  // namespace

std::size_t AppendSoapEscaped(std::string& out, const wchar_t* value) {
    std::size_t replaced = 0;
    if (value == nullptr) return replaced;
    for (const wchar_t* p = value; *p != L'\0'; ++p) {
        const wchar_t c = *p;
        if (c == L'&') {
            out += "&amp;";
        } else if (c == L'<') {
            out += "&lt;";
        } else if (c == L'>') {
            out += "&gt;";
        } else if (c >= 0x20 && c <= 0x7E) {
            out += static_cast<char>(c);
        } else if (detail::IsHighSurrogate(c) && detail::IsLowSurrogate(p[1])) {
            AppendReference(out, detail::CombineSurrogates(c, p[1]), 6);
            ++p;
        } else if (detail::IsXmlChar(static_cast<unsigned long>(c))) {
            AppendReference(out, static_cast<unsigned long>(c), 4);
        } else {
            out += "&#xFFFD;";
            ++replaced;
        }
    }
    return replaced;
}

}  // namespace registration
