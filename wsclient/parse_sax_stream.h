#pragma once
// Hands a COM stream to the SAX reader as its input.
#include "platform/win32.h"

#include <msxml2.h>
#include <oleauto.h>

namespace registration {

// Parses `stream` with `reader` and its current content handler. Returns the
// reader's result (a callback's failure passes through unchanged). The
// variant only borrows the stream: no reference is taken or dropped.
[[nodiscard]] inline HRESULT ParseSaxStream(ISAXXMLReader* reader, IUnknown* stream) {
    VARIANT input;
    ::VariantInit(&input);
    input.vt = VT_UNKNOWN;
    input.punkVal = stream;
    return reader->parse(input);
}

}  // namespace registration
