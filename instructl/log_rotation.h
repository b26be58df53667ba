#pragma once
// The order of a file log's rotation, and the lines of its files. Pure.
#include "platform/win32.h"

#include <optional>
#include <string>
#include <vector>

namespace instructl {

// The index of a rotation file named "<logName><digits>.log" (letter case
// ignored); nothing for any other name (host-suffixed logs included).
[[nodiscard]] std::optional<DWORD> RotationIndex(const std::wstring& fileName, const std::wstring& logName);

struct RotationFile {
    DWORD index;
    ULONGLONG lastWrite;  // FILETIME as one number
};

// Indices oldest first: by last write, and for equal times in the order of
// the rotation after LastLogIdx (the file after the current one is the
// oldest); by index when LastLogIdx is unknown. Time comes first because a
// file left from a longer rotation (MaxEntries lowered) is older than its
// index suggests.
[[nodiscard]] std::vector<DWORD> OldestFirst(std::vector<RotationFile> files, std::optional<DWORD> lastLogIdx);

// The lines of a log file's text (after its byte-order mark), without their
// CR LF; a final line without one is kept.
[[nodiscard]] std::vector<std::wstring> SplitLogLines(const std::wstring& text);

// Whether a log file's bytes begin with the UTF-16 byte-order mark that the
// log writes first. Pure.
[[nodiscard]] bool HasLogByteOrderMark(const std::string& bytes) noexcept;
inline constexpr size_t kLogByteOrderMarkBytes = 2;

// The UTF-16 text of a log file's bytes from byte `from` on; a last odd byte
// is left out. Pure.
[[nodiscard]] std::wstring LogTextFrom(const std::string& bytes, size_t from);

}  // namespace instructl
