#pragma once
// Captures the records the program writes through its process logger (the
// function-style entry and the console log stream) at every level, so tests
// can check their exact text and level. Link nv_record_capture.
#include "platform/win32.h"

#include <ostream>
#include <string>
#include <vector>

namespace nvtest {

struct LogEntry {
    DWORD level = 0;
    std::wstring text;
    bool operator==(const LogEntry& other) const { return level == other.level && text == other.text; }
};
void PrintTo(const LogEntry& entry, std::ostream* out);

// Records written from construction on. The capturing logger replaces the
// process logger before the test program's first record and stays for the
// life of the process.
class RecordCapture {
public:
    RecordCapture();
    [[nodiscard]] std::vector<LogEntry> Records() const;
    // Records of `level` only.
    [[nodiscard]] std::vector<std::wstring> Texts(DWORD level) const;

private:
    size_t start_;
};

}  // namespace nvtest
