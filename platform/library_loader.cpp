#include "platform/library_loader.h"

#include <shlobj.h>

#include <cwchar>
#include <string>

namespace Plinth {

namespace {

struct CoTaskMemTraits {
    using Type = wchar_t*;
    static Type None() noexcept { return nullptr; }
    static void Close(Type memory) noexcept { ::CoTaskMemFree(memory); }
};
using UniqueCoTaskString = UniqueResource<CoTaskMemTraits>;

bool IsSeparator(wchar_t c) noexcept { return c == L'\\' || c == L'/'; }

bool IsDriveLetter(wchar_t c) noexcept {
    return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z');
}

}  // namespace

bool IsAbsolutePath(std::wstring_view path) noexcept {
    if (path.size() >= 3 && IsDriveLetter(path[0]) && path[1] == L':') return IsSeparator(path[2]);
    // A server root: two separators, a name, then the root directory. This
    // also covers the "\\?\" and "\\.\" device forms.
    if (path.size() >= 4 && IsSeparator(path[0]) && IsSeparator(path[1]) && !IsSeparator(path[2])) {
        for (size_t i = 3; i < path.size(); ++i)
            if (IsSeparator(path[i])) return true;
    }
    return false;
}

UniqueModule LoadSystemLibrary(const wchar_t* name, DWORD flags) {
    if (name == nullptr || *name == L'\0') {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return UniqueModule();
    }
    UniqueCoTaskString folder;
    const HRESULT hr = ::SHGetKnownFolderPath(FOLDERID_System, 0, nullptr, folder.Receive());
    if (FAILED(hr) || !folder) {
        ::SetLastError(FAILED(hr) && HRESULT_FACILITY(hr) == FACILITY_WIN32 ? HRESULT_CODE(hr)
                                                                             : ERROR_PATH_NOT_FOUND);
        return UniqueModule();
    }
    const std::wstring path = std::wstring(folder.Get()) + L"\\" + name;
    // The altered search path would let the library's own folder take part
    // in resolving its dependencies; a system library must not get that.
    return UniqueModule(::LoadLibraryExW(path.c_str(), nullptr, flags & ~DWORD{LOAD_WITH_ALTERED_SEARCH_PATH}));
}

UniqueModule LoadLibraryAbsolute(const wchar_t* path, DWORD flags) {
    if (path == nullptr || !IsAbsolutePath(path)) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return UniqueModule();
    }
    return UniqueModule(::LoadLibraryExW(path, nullptr, flags));
}

}  // namespace Plinth
