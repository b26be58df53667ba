/*
 * Screens an answer's raw bytes before the XML reader sees them. It picks UTF-8 or UTF-16 from a
 * byte-order mark, then refuses a bad encoding and a document type declaration. It then walks the
 * code units, counting runs of name characters and the UTF-8 length of each tag.
 */
#include "wsclient/answer_screen.h"

#include "wsclient/call_failure.h"
#include "wsclient/call_limits.h"
#include "wsclient/xml_prolog.h"

#include <cstddef>

namespace registration {
namespace {

enum class Form { Utf8, Utf16Little, Utf16Big };

Form FormOf(const std::string& answer) {
    if (answer.size() >= 2 && answer[0] == '\xFF' && answer[1] == '\xFE') return Form::Utf16Little;
    if (answer.size() >= 2 && answer[0] == '\xFE' && answer[1] == '\xFF') return Form::Utf16Big;
    return Form::Utf8;
}

bool IsNameUnit(unsigned unit) {
    return unit >= 0x80 || (unit >= 'a' && unit <= 'z') || (unit >= 'A' && unit <= 'Z') ||
           (unit >= '0' && unit <= '9') || unit == '-' || unit == '.' || unit == '_' || unit == ':';
}

}  // namespace

HRESULT ScreenAnswer(const std::string& answer) {
    const Form form = FormOf(answer);
    // The reader also takes UTF-16 without a mark (and UCS-4), which XML
    // forbids and which no check here reads; UTF-8 never holds a NUL byte.
    if (form == Form::Utf8 ? answer.find('\0') != std::string::npos : answer.size() % 2 != 0)
        return kHrAnswerEncodingRefused;
    if (HasDocumentTypeDeclaration(answer)) return kHrDocumentTypeRefused;
    const std::size_t step = form == Form::Utf8 ? 1 : 2;
    std::size_t run = 0;
    bool inTag = false;
    std::size_t tagBytes = 0;
    // UTF-16 starts after its two-byte mark and steps in whole code units; an odd total length was
    // already refused above.
    for (std::size_t at = form == Form::Utf8 ? 0 : 2; at + step <= answer.size(); at += step) {
        const unsigned first = static_cast<unsigned char>(answer[at]);
        const unsigned second = step == 2 ? static_cast<unsigned char>(answer[at + 1]) : 0;
        const unsigned unit =
            form == Form::Utf8 ? first : form == Form::Utf16Little ? first | (second << 8) : (first << 8) | second;
        // Any unit at or above 0x80 counts as a name character, so the 129th name unit in a row
        // fails.
        run = IsNameUnit(unit) ? run + 1 : 0;
        if (run > kMaxNameLength) return kHrAnswerMarkupTooLong;
        if (unit == '<') inTag = true, tagBytes = 0;
        // Tag length is counted as UTF-8 would encode each unit. For example, '<' followed by 256
        // units in the range 0x80 to 0x7FF costs 1 + 512 bytes, which is refused.
        if (inTag) tagBytes += form == Form::Utf8 ? 1 : unit < 0x80 ? 1 : unit < 0x800 ? 2 : 3;
        if (tagBytes > kMaxTagBytes) return kHrAnswerMarkupTooLong;
        if (unit == '>') inTag = false;
    }
    return S_OK;
}

}  // namespace registration
