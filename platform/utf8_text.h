#pragma once
// Text for files and pipes that other tools read: UTF-8.
#include <string>
#include <string_view>

namespace Plinth {

// `text` as UTF-8. Registry names, paths and log lines may hold a surrogate
// without its partner, which no strict conversion accepts: each such unit
// becomes U+FFFD, so that the rest of the text still arrives. Pure.
[[nodiscard]] std::string ToUtf8Replacing(std::wstring_view text);

}  // namespace Plinth
