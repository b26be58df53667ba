#include "platform/rt_mui.h"

#include "platform/last_error.h"

#include <string>

namespace {

constexpr DWORD kFolderLength = 260;
constexpr wchar_t kLibraryName[] = L"NvRtMui.dll";

}  // namespace

RtMuiImpl::RtMuiImpl() : result_(LoadAndBind()) {}

DWORD RtMuiImpl::LoadAndBind() {
    wchar_t folder[kFolderLength] = {};
    const DWORD length = ::GetEnvironmentVariableW(L"CommonProgramFiles", folder, kFolderLength);
    if (length == 0) return Plinth::LastErrorOr(ERROR_ENVVAR_NOT_FOUND);
    // A cut folder would name some other library.
    if (length >= kFolderLength) return ERROR_INSUFFICIENT_BUFFER;

    const std::wstring path = std::wstring(folder, length) + L"\\Norvane\\Platform\\" + kLibraryName;
    DWORD result = LoadAbsolute(path.c_str());
    if (result != ERROR_SUCCESS) {
        // The bare name is refused by the absolute-path loader, so no search
        // order can pick up a planted copy; the first error is the one worth
        // reporting.
        if (LoadAbsolute(kLibraryName) != ERROR_SUCCESS) return result;
    }

    // All fourteen or none count: the first missing export ends binding.
    if ((result = Bind(getMappedLocale_, "RtMUIGetMappedLocale")) != ERROR_SUCCESS ||
        (result = Bind(loadLibrary_, "RtMUILoadLibrary")) != ERROR_SUCCESS ||
        (result = Bind(loadLibraryEx_, "RtMUILoadLibraryEx")) != ERROR_SUCCESS ||
        (result = Bind(loadLibraryImpl_, "RtMUILoadLibraryImpl")) != ERROR_SUCCESS ||
        (result = Bind(loadString_, "RtMUILoadString")) != ERROR_SUCCESS ||
        (result = Bind(loadStringEx_, "RtMUILoadStringEx")) != ERROR_SUCCESS ||
        (result = Bind(findResource_, "RtMUIFindResource")) != ERROR_SUCCESS ||
        (result = Bind(findResourceEx_, "RtMUIFindResourceEx")) != ERROR_SUCCESS ||
        (result = Bind(loadImage_, "RtMUILoadImage")) != ERROR_SUCCESS ||
        (result = Bind(loadImageEx_, "RtMUILoadImageEx")) != ERROR_SUCCESS ||
        (result = Bind(loadBitmap_, "RtMUILoadBitmap")) != ERROR_SUCCESS ||
        (result = Bind(loadBitmapEx_, "RtMUILoadBitmapEx")) != ERROR_SUCCESS ||
        (result = Bind(loadIcon_, "RtMUILoadIcon")) != ERROR_SUCCESS ||
        (result = Bind(loadIconEx_, "RtMUILoadIconEx")) != ERROR_SUCCESS)
        return result;
    return ERROR_SUCCESS;
}

LCID RtMuiImpl::MappedLocale() const {
    return result_ == ERROR_SUCCESS ? getMappedLocale_() : kFallbackLocale;
}

LCID GetMappedLocale() {
    static const RtMuiImpl library;
    return library.MappedLocale();
}
