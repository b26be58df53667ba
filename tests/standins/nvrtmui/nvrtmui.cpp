// Stand-in for the suite's localisation library. It answers the locale
// question for real; the resource functions, which this program binds but
// never calls, refuse every request the same way.
#include "platform/rt_mui_exports.h"

#define NVRTMUI_EXPORT extern "C" __attribute__((dllexport))

namespace {

volatile LONG references = 0;

// The one way every resource function fails: nothing returned, the reason
// in the thread's last error.
template <typename Result>
Result Unsupported() {
    ::SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return Result{};
}

}  // namespace

NVRTMUI_EXPORT LCID WINAPI RtMUIGetMappedLocale() { return MAKELCID(::GetUserDefaultUILanguage(), SORT_DEFAULT); }

NVRTMUI_EXPORT HMODULE WINAPI RtMUILoadLibrary(const wchar_t*) { return Unsupported<HMODULE>(); }
NVRTMUI_EXPORT HMODULE WINAPI RtMUILoadLibraryEx(const wchar_t*, LCID) { return Unsupported<HMODULE>(); }
NVRTMUI_EXPORT HMODULE WINAPI RtMUILoadLibraryImpl(const wchar_t*, LCID, DWORD) { return Unsupported<HMODULE>(); }
NVRTMUI_EXPORT int WINAPI RtMUILoadString(HMODULE, UINT, wchar_t* buffer, int bufferLength) {
    if (buffer && bufferLength > 0) buffer[0] = L'\0';
    return Unsupported<int>();
}
NVRTMUI_EXPORT int WINAPI RtMUILoadStringEx(HMODULE module, UINT id, wchar_t* buffer, int bufferLength, LCID) {
    return RtMUILoadString(module, id, buffer, bufferLength);
}
NVRTMUI_EXPORT HRSRC WINAPI RtMUIFindResource(HMODULE, const wchar_t*, const wchar_t*) { return Unsupported<HRSRC>(); }
NVRTMUI_EXPORT HRSRC WINAPI RtMUIFindResourceEx(HMODULE, const wchar_t*, const wchar_t*, WORD) {
    return Unsupported<HRSRC>();
}
NVRTMUI_EXPORT HANDLE WINAPI RtMUILoadImage(HINSTANCE, const wchar_t*, UINT, int, int, UINT) {
    return Unsupported<HANDLE>();
}
NVRTMUI_EXPORT HANDLE WINAPI RtMUILoadImageEx(HINSTANCE, const wchar_t*, UINT, int, int, UINT, LCID) {
    return Unsupported<HANDLE>();
}
NVRTMUI_EXPORT HBITMAP WINAPI RtMUILoadBitmap(HINSTANCE, const wchar_t*) { return Unsupported<HBITMAP>(); }
NVRTMUI_EXPORT HBITMAP WINAPI RtMUILoadBitmapEx(HINSTANCE, const wchar_t*, LCID) { return Unsupported<HBITMAP>(); }
NVRTMUI_EXPORT HICON WINAPI RtMUILoadIcon(HINSTANCE, const wchar_t*) { return Unsupported<HICON>(); }
#ifndef NVRTMUI_WITHOUT_LOAD_ICON_EX
NVRTMUI_EXPORT HICON WINAPI RtMUILoadIconEx(HINSTANCE, const wchar_t*, LCID) { return Unsupported<HICON>(); }
#endif

NVRTMUI_EXPORT ULONG WINAPI DllAddRef() { return static_cast<ULONG>(::InterlockedIncrement(&references)); }
NVRTMUI_EXPORT ULONG WINAPI DllRelease() { return static_cast<ULONG>(::InterlockedDecrement(&references)); }
