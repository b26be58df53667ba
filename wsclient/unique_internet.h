#pragma once
// Owner of one WinINet handle (session, connection or request).
#include "platform/unique_resource.h"

#include <wininet.h>

namespace registration {
namespace detail {
struct InternetHandleTraits {
    using Type = HINTERNET;
    static Type None() noexcept { return nullptr; }
    static void Close(Type handle) noexcept { ::InternetCloseHandle(handle); }
};
}  // namespace detail

using UniqueInternet = Plinth::UniqueResource<detail::InternetHandleTraits>;

}  // namespace registration
