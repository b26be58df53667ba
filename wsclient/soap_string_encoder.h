#pragma once
// Text encoding of a string parameter in the request body: markup characters
// become entity references and everything outside printable ASCII becomes a
// character reference, so the result is pure printable ASCII.
#include <string>

namespace registration {

// Appends the encoded form of `value` up to its first NUL. Throws std::bad_alloc
// only; `out` then holds a prefix of the encoded text.
void AppendSoapEscaped(std::string& out, const wchar_t* value);

}  // namespace registration
