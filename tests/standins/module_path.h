#pragma once
// The full path of a loaded module, however long, for the stand-ins: they
// link nothing but the system's libraries, so they cannot use the platform
// library's own reading of it.
#include "platform/win32.h"

#include <string>

namespace nvstandin {

// The path `module` was loaded from (nullptr: the process's program); empty
// when the system cannot tell it.
inline std::wstring ModulePath(HMODULE module) {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return {};
        // A path that fills the buffer may have been cut: ask again with more room.
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

}  // namespace nvstandin
