#include "platform/library_loader.h"

#include "platform/hresult_code.h"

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
    // Only a bare file name stays inside the System folder: "..\x.dll" or a
    // drive or server path joined to it would load from somewhere else.
    if (name == nullptr || *name == L'\0' || std::wcspbrk(name, L"\\/:") != nullptr) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return UniqueModule();
    }
    UniqueCoTaskString folder;
    const HRESULT hr = ::SHGetKnownFolderPath(FOLDERID_System, 0, nullptr, folder.Receive());
    if (FAILED(hr) || !folder) {
        const DWORD code = Win32CodeOf(hr);
        ::SetLastError(code != 0 ? code : ERROR_PATH_NOT_FOUND);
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
