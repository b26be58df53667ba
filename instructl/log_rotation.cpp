/*
 * Reads rotation indices from file names, orders rotation files oldest first, and turns a log
 * file's raw UTF-16 bytes into lines. It does no I/O of its own.
 */
#include "instructl/log_rotation.h"

#include "instructl/text_case.h"

#include <algorithm>
#include <cstring>

namespace instructl {

std::optional<DWORD> RotationIndex(const std::wstring& fileName, const std::wstring& logName) {
    constexpr std::wstring_view kExtension = L".log";
    // At least one character must lie between the log name and ".log". For a 3-character log name,
    // the file name needs more than 7 characters.
    if (fileName.size() <= logName.size() + kExtension.size()) return std::nullopt;
    const std::wstring_view name(fileName);
    if (!EqualsIgnoringCase(name.substr(0, logName.size()), logName) ||
        !EqualsIgnoringCase(name.substr(name.size() - kExtension.size()), kExtension)) {
        return std::nullopt;
    }
    const std::wstring_view digits = name.substr(logName.size(), name.size() - logName.size() - kExtension.size());
    // The log writes at least three digits.
    if (digits.size() < 3 || digits.size() > 9) return std::nullopt;
    DWORD index = 0;
    for (wchar_t c : digits) {
        if (c < L'0' || c > L'9') return std::nullopt;
        index = index * 10 + static_cast<DWORD>(c - L'0');
    }
    return index;
}

std::vector<DWORD> OldestFirst(std::vector<RotationFile> files, std::optional<DWORD> lastLogIdx) {
    // Position in the rotation: files after the current one come first.
    const auto position = [&](DWORD index) -> ULONGLONG {
        if (!lastLogIdx) return index;
        // Indices at or below lastLogIdx are moved past every DWORD by adding 2^32. With
        // lastLogIdx 5 and tied times, index 6 sorts before index 3.
        return index > *lastLogIdx ? index : static_cast<ULONGLONG>(index) + 0x100000000ull;
    };
    std::sort(files.begin(), files.end(), [&](const RotationFile& a, const RotationFile& b) {
        if (a.lastWrite != b.lastWrite) return a.lastWrite < b.lastWrite;
        return position(a.index) < position(b.index);
    });
    std::vector<DWORD> order;
    order.reserve(files.size());
    for (const RotationFile& file : files) order.push_back(file.index);
    return order;
}

std::vector<std::wstring> SplitLogLines(const std::wstring& text) {
    std::vector<std::wstring> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(L'\n', start);
        const size_t next = end == std::wstring::npos ? text.size() : end + 1;
        if (end == std::wstring::npos) end = text.size();
        // Only a CR directly before the LF, or at the end of the text, is dropped. A final "\n"
        // adds no empty line because the loop stops at the text's size.
        if (end > start && text[end - 1] == L'\r') --end;
        lines.push_back(text.substr(start, end - start));
        start = next;
    }
    return lines;
}

bool HasLogByteOrderMark(const std::string& bytes) noexcept {
    return bytes.size() >= kLogByteOrderMarkBytes && static_cast<unsigned char>(bytes[0]) == 0xFF &&
           static_cast<unsigned char>(bytes[1]) == 0xFE;
}

std::wstring LogTextFrom(const std::string& bytes, size_t from) {
    if (from >= bytes.size()) return std::wstring();
    // The size is rounded down to whole wchar_t units. Seven bytes read from byte 2 give 2
    // characters, and the odd byte is dropped.
    std::wstring text((bytes.size() - from) / sizeof(wchar_t), L'\0');
    if (!text.empty()) std::memcpy(text.data(), bytes.data() + from, text.size() * sizeof(wchar_t));
    return text;
}

}  // namespace instructl
