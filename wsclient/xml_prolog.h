#pragma once
// Looks at the prolog of an XML answer before it is parsed. Pure.
#include <string>

namespace registration {

// True when the document's prolog (before its first element) holds a
// document type declaration (or any other "<!" markup but a comment, which
// no well-formed prolog has outside one). Comments, processing instructions and white
// space are passed over; the text is taken as ASCII-compatible bytes, or as
// UTF-16 when it starts with a byte-order mark. This finds what not every
// XML reader reports (Wine's reader never calls startDTD).
[[nodiscard]] bool HasDocumentTypeDeclaration(const std::string& document);

}  // namespace registration
