/*
 * Converts between UTF-16 and narrow code-page text in two passes of the Windows conversion calls,
 * one to measure and one to fill, refusing any character the target cannot hold. Resolve settles a
 * symbolic code page only to choose the flags; the conversion calls still get the code page as
 * handed in. Outputs are cleared first and assigned only after both passes succeed.
 */
#include "platform/registry/text_conversion.h"

#include "platform/last_error.h"

#include <climits>

namespace Plinth::detail {

namespace {

// The actual code page behind the symbolic ones, to choose the flags it accepts.
UINT Resolve(UINT codePage) {
    if (codePage == CP_ACP) return ::GetACP();
    if (codePage == CP_THREAD_ACP) {
        DWORD threadCodePage = 0;
        // With LOCALE_RETURN_NUMBER the answer is a DWORD, so the buffer length is counted in
        // wchar_t units (4 bytes / 2 = 2); a zero answer falls back like a failed query.
        if (::GetLocaleInfoW(::GetThreadLocale(), LOCALE_IDEFAULTANSICODEPAGE | LOCALE_RETURN_NUMBER,
                             reinterpret_cast<LPWSTR>(&threadCodePage), sizeof threadCodePage / sizeof(wchar_t)) &&
            threadCodePage != 0)
            return threadCodePage;
        return ::GetACP();
    }
    return codePage;
}

}  // namespace

DWORD ToNarrow(std::wstring_view text, UINT codePage, std::string& narrow) {
    narrow.clear();
    if (text.empty()) return ERROR_SUCCESS;
    // The conversion calls take int lengths, so a longer view cannot be passed to them.
    if (text.size() > INT_MAX) return ERROR_INVALID_PARAMETER;
    // The Unicode code pages take no default-character query (UTF-8 reports
    // unpaired surrogates through WC_ERR_INVALID_CHARS instead; UTF-7 takes
    // no flags at all).
    const UINT actual = Resolve(codePage);
    const bool unicode = actual == CP_UTF8 || actual == CP_UTF7;
    // For other code pages, best-fit mapping is turned off, so an unmappable character becomes the
    // default character and raises usedDefault.
    const DWORD flags = actual == CP_UTF8 ? WC_ERR_INVALID_CHARS : unicode ? 0 : WC_NO_BEST_FIT_CHARS;
    BOOL usedDefault = FALSE;
    BOOL* usedDefaultOut = unicode ? nullptr : &usedDefault;
    const int wideLength = static_cast<int>(text.size());
    const int needed = ::WideCharToMultiByte(codePage, flags, text.data(), wideLength, nullptr, 0,
                                             nullptr, usedDefaultOut);
    if (needed <= 0) return LastErrorOr(ERROR_NO_UNICODE_TRANSLATION);
    // Checked after the measuring pass, so no buffer is allocated for text that would be refused
    // anyway.
    if (usedDefault) return ERROR_NO_UNICODE_TRANSLATION;
    std::string result(static_cast<size_t>(needed), '\0');
    if (::WideCharToMultiByte(codePage, flags, text.data(), wideLength, result.data(), needed, nullptr,
                              usedDefaultOut) != needed)
        return LastErrorOr(ERROR_NO_UNICODE_TRANSLATION);
    if (usedDefault) return ERROR_NO_UNICODE_TRANSLATION;
    narrow = std::move(result);
    return ERROR_SUCCESS;
}

DWORD ToWide(std::string_view text, UINT codePage, std::wstring& wide) {
    wide.clear();
    if (text.empty()) return ERROR_SUCCESS;
    if (text.size() > INT_MAX) return ERROR_INVALID_PARAMETER;
    // Invalid byte sequences fail the call instead of turning into U+FFFD.
    const DWORD flags = Resolve(codePage) == CP_UTF7 ? 0 : MB_ERR_INVALID_CHARS;
    const int narrowLength = static_cast<int>(text.size());
    const int needed = ::MultiByteToWideChar(codePage, flags, text.data(), narrowLength, nullptr, 0);
    if (needed <= 0) return LastErrorOr(ERROR_NO_UNICODE_TRANSLATION);
    std::wstring result(static_cast<size_t>(needed), L'\0');
    if (::MultiByteToWideChar(codePage, flags, text.data(), narrowLength, result.data(), needed) != needed)
        return LastErrorOr(ERROR_NO_UNICODE_TRANSLATION);
    wide = std::move(result);
    return ERROR_SUCCESS;
}

DWORD ToNarrowValueText(const void* data, DWORD size, UINT codePage, std::string& narrow) {
    narrow.clear();
    // Registry data is counted in bytes: 6 bytes give 3 UTF-16 units, 7 bytes are refused; a
    // stored terminator is converted as part of the text.
    if (size % sizeof(wchar_t) != 0) return ERROR_INVALID_PARAMETER;
    return ToNarrow(std::wstring_view(static_cast<const wchar_t*>(data), size / sizeof(wchar_t)), codePage, narrow);
}

}  // namespace Plinth::detail
