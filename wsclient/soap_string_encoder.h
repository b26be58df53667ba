#pragma once
// Text encoding of a string parameter in the request body: markup characters
// become entity references and everything outside printable ASCII becomes a
// character reference, so the result is pure printable ASCII.
#include <cstddef>
#include <string>

namespace registration {

// Appends the encoded form of `value` up to its first NUL. A code unit that
// XML does not allow (control characters other than tab, line feed and
// carriage return, U+FFFE, U+FFFF, a surrogate outside a pair) goes as U+FFFD:
// a reference to it would make every parser refuse the whole request, so the
// event could never be reported. Returns how many were replaced. Throws
// std::bad_alloc only; `out` then holds a prefix of the encoded text.
std::size_t AppendSoapEscaped(std::string& out, const wchar_t* value);

}  // namespace registration
