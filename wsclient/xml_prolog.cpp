#include "wsclient/xml_prolog.h"

#include <cstddef>

namespace registration {
namespace {

// The document's characters as bytes: the low byte of each UTF-16 unit when
// it starts with a byte-order mark (what matters here is all ASCII).
std::string AsciiView(const std::string& document) {
    const bool littleEndian = document.size() >= 2 && document[0] == '\xFF' && document[1] == '\xFE';
    const bool bigEndian = document.size() >= 2 && document[0] == '\xFE' && document[1] == '\xFF';
    if (!littleEndian && !bigEndian) return document;
    std::string view;
    for (std::size_t i = littleEndian ? 2 : 3; i < document.size(); i += 2) view += document[i];
    return view;
}

bool StartsWith(const std::string& text, std::size_t at, const char* prefix) {
    return text.compare(at, std::char_traits<char>::length(prefix), prefix) == 0;
}

}  // namespace

bool HasDocumentTypeDeclaration(const std::string& document) {
    const std::string text = AsciiView(document);
    std::size_t at = 0;
    while (true) {
        at = text.find('<', at);
        if (at == std::string::npos) return false;
        if (StartsWith(text, at, "<!--")) {
            at = text.find("-->", at + 4);
            if (at == std::string::npos) return false;
            at += 3;
        } else if (StartsWith(text, at, "<?")) {
            at = text.find("?>", at + 2);
            if (at == std::string::npos) return false;
            at += 2;
        } else {
            // Anything else that opens with "<!" in a prolog is a declaration;
            // anything without it is the document element.
            return StartsWith(text, at, "<!");
        }
    }
}

}  // namespace registration
