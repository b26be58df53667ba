/*
 * Writes the tool's text to a standard handle in a form that depends on whether the handle is a
 * console: UTF-16 through WriteConsoleW in chunks, or UTF-8 bytes through WriteFile.
 */
#include "instructl/console_output.h"

#include "platform/last_error.h"

#include <algorithm>

namespace instructl {

namespace {
// Large writes to a console are split, since old consoles refuse big ones.
constexpr size_t kConsoleChunk = 8192;
}  // namespace

DWORD WriteText(HANDLE handle, const std::wstring& text) {
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE || text.empty()) return ERROR_SUCCESS;
    DWORD mode = 0;
    // GetConsoleMode succeeds only on a console handle, so a pipe or file falls through to the
    // UTF-8 branch.
    if (::GetConsoleMode(handle, &mode)) {
        for (size_t start = 0; start < text.size(); start += kConsoleChunk) {
            const DWORD count = static_cast<DWORD>(std::min(kConsoleChunk, text.size() - start));
            DWORD written = 0;
            if (!::WriteConsoleW(handle, text.data() + start, count, &written, nullptr))
                return Plinth::LastErrorOr(ERROR_WRITE_FAULT);
        }
        return ERROR_SUCCESS;
    }
    const std::string utf8 = ToUtf8Replacing(text);
    size_t start = 0;
    while (start < utf8.size()) {
        DWORD written = 0;
        // Each WriteFile is given at most 1 MiB. A partial write advances by what was taken, and a
        // write of zero bytes ends with an error instead of looping forever.
        const DWORD count = static_cast<DWORD>(std::min<size_t>(utf8.size() - start, 1u << 20));
        if (!::WriteFile(handle, utf8.data() + start, count, &written, nullptr))
            return Plinth::LastErrorOr(ERROR_WRITE_FAULT);
        if (written == 0) return ERROR_WRITE_FAULT;
        start += written;
    }
    return ERROR_SUCCESS;
}

}  // namespace instructl
