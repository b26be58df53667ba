/*
 * Reads a record file as UTF-16 and splits it at each CR LF. An odd byte count or a final line
 * without CR LF fails the test, and the lines read so far are still returned.
 */
#include "tests/support/utf16_lines.h"

#include "tests/support/test_env.h"

#include <gtest/gtest.h>

#include <cstring>

namespace nvtest {

std::vector<std::wstring> ReadUtf16Lines(const std::wstring& path, const char* what) {
    const std::string bytes = ReadFileBytes(path);
    EXPECT_EQ(0u, bytes.size() % sizeof(wchar_t)) << what << " is not whole UTF-16";
    std::wstring text(bytes.size() / sizeof(wchar_t), L'\0');
    // A trailing odd byte is dropped by the division. For example, "a\r\nb\r\n" gives "a" and "b".
    if (!text.empty()) std::memcpy(text.data(), bytes.data(), text.size() * sizeof(wchar_t));
    std::vector<std::wstring> lines;
    for (size_t start = 0; start < text.size();) {
        const size_t end = text.find(L"\r\n", start);
        if (end == std::wstring::npos) {
            ADD_FAILURE() << what << " has a line without its end";
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

}  // namespace nvtest
