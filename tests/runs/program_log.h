#pragma once
// The file logs a run leaves behind: the program's own (group NvLumoAct) and
// the one NvInstru.dll writes inside the program's process. Construction
// switches the program to its file log ("Logging Mechanism" = 1 in the
// suite's scrambled form), lets every level through both logs (log.ini
// Severity 1) and starts them empty; destruction removes the switch again.
#include "platform/win32.h"

#include <ostream>
#include <string>
#include <vector>

namespace nvrun {

// One record as the file log printed it: its level name ("Normal",
// "Warning", "Information", "Error", "Critical") and its text (a text that
// ended in a line feed keeps it).
struct LogLine {
    std::wstring level;
    std::wstring text;
    bool operator==(const LogLine& other) const { return level == other.level && text == other.text; }
};
void PrintTo(const LogLine& line, std::ostream* out);

LogLine Normal(const std::wstring& text);
LogLine Warning(const std::wstring& text);
LogLine Information(const std::wstring& text);
LogLine Error(const std::wstring& text);
LogLine Critical(const std::wstring& text);

// Parses the records of one file log's text (after its byte-order mark).
std::vector<LogLine> ParseLogRecords(const std::wstring& text);

class ProgramLogs {
public:
    ProgramLogs();
    ~ProgramLogs();
    ProgramLogs(const ProgramLogs&) = delete;
    ProgramLogs& operator=(const ProgramLogs&) = delete;

    // Empties both logs (between two runs of one test).
    void Clear() const;
    // Leaves the program's log at its default threshold (no Severity in its
    // log.ini), as a machine has it unless an engineer changed it.
    void UseDefaultSeverity() const;
    // Lets only records of level `severity` and above into the program's
    // log; the error code of the log.ini write that failed, 0 when written.
    [[nodiscard]] DWORD UseSeverity(DWORD severity) const;
    // Records of NvLMInstru.exe since the last Clear.
    [[nodiscard]] std::vector<LogLine> Program() const;
    // Records NvInstru.dll wrote in the program's process since the last Clear.
    [[nodiscard]] std::vector<LogLine> Library() const;

    static std::wstring ProgramLogFolder();
    static std::wstring LibraryLogFolder();
};

// The records of `records` whose text is one of `texts`, in their order:
// picks a run's story out of everything the program logged at level 1.
std::vector<LogLine> Only(const std::vector<LogLine>& records, const std::vector<std::wstring>& texts);
// The records from the first with text `first` up to and including the
// first later one with text `last` (to the end when there is none).
std::vector<LogLine> Span(const std::vector<LogLine>& records, const std::wstring& first, const std::wstring& last);
// How many records have this text.
size_t CountText(const std::vector<LogLine>& records, const std::wstring& text);
// How many records are `record`, level and text.
size_t Count(const std::vector<LogLine>& records, const LogLine& record);

}  // namespace nvrun
