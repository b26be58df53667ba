#pragma once
// The exports of the product's localisation library NvRtMui.dll, declared
// once for the library and for the wrapper that binds them by name (the
// wrapper only takes their types; nothing links against them).
#include "platform/win32.h"

extern "C" {

// The locale id the user interface is mapped to.
LCID WINAPI RtMUIGetMappedLocale();

// Localised resource access. Each answers null or 0 with the thread's last
// error set when it cannot serve the request.
HMODULE WINAPI RtMUILoadLibrary(const wchar_t* fileName);
HMODULE WINAPI RtMUILoadLibraryEx(const wchar_t* fileName, LCID locale);
HMODULE WINAPI RtMUILoadLibraryImpl(const wchar_t* fileName, LCID locale, DWORD flags);
int WINAPI RtMUILoadString(HMODULE module, UINT id, wchar_t* buffer, int bufferLength);
int WINAPI RtMUILoadStringEx(HMODULE module, UINT id, wchar_t* buffer, int bufferLength, LCID locale);
HRSRC WINAPI RtMUIFindResource(HMODULE module, const wchar_t* name, const wchar_t* type);
HRSRC WINAPI RtMUIFindResourceEx(HMODULE module, const wchar_t* type, const wchar_t* name, WORD language);
HANDLE WINAPI RtMUILoadImage(HINSTANCE instance, const wchar_t* name, UINT type, int width, int height, UINT flags);
HANDLE WINAPI RtMUILoadImageEx(HINSTANCE instance, const wchar_t* name, UINT type, int width, int height,
                               UINT flags, LCID locale);
HBITMAP WINAPI RtMUILoadBitmap(HINSTANCE instance, const wchar_t* name);
HBITMAP WINAPI RtMUILoadBitmapEx(HINSTANCE instance, const wchar_t* name, LCID locale);
HICON WINAPI RtMUILoadIcon(HINSTANCE instance, const wchar_t* name);
HICON WINAPI RtMUILoadIconEx(HINSTANCE instance, const wchar_t* name, LCID locale);

// Reference counting of the library's own state; each answers the new count.
ULONG WINAPI DllAddRef();
ULONG WINAPI DllRelease();

}  // extern "C"
