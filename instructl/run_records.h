#pragma once
// Which records of a file log one run of the program wrote: the log's files
// are looked at before the run and after it, and what was appended or
// written afresh in between is the run's. Pure.
#include "instructl/log_rotation.h"

#include <optional>
#include <string>
#include <vector>

namespace instructl {

// One rotation file before the run: its size and its first bytes, enough
// to tell a file that grew from one the rotation truncated and wrote anew.
struct LogFileBefore {
    DWORD index = 0;
    ULONGLONG size = 0;
    std::string head;  // at most kLogHeadBytes
};
inline constexpr size_t kLogHeadBytes = 4096;

struct LogFileAfter {
    DWORD index = 0;
    ULONGLONG lastWrite = 0;
    std::string bytes;  // the whole file, byte-order mark included
};

[[nodiscard]] LogFileBefore Remember(DWORD index, const std::string& bytes);

// The lines written between the two looks, oldest first (`lastLogIdx` as
// the log holds it after the run). A file that kept its start and grew
// contributes what it grew by; a file that is new, or that the rotation
// emptied and wrote anew, all of its lines.
[[nodiscard]] std::vector<std::wstring> LinesWritten(const std::vector<LogFileBefore>& before,
                                                     const std::vector<LogFileAfter>& after,
                                                     std::optional<DWORD> lastLogIdx);

// The last line holding the program's run summary record, from the summary's
// own text on; empty when there is none.
[[nodiscard]] std::wstring RunSummary(const std::vector<std::wstring>& lines);

}  // namespace instructl
