/*
 * Replaces the process logger, once and while the test program starts, with a logger that keeps
 * every record in memory, and lets tests read the records written since a given point. Each
 * formatted entry hands its level and arguments to Keep, which formats the text and passes it to
 * LogText. LogText is the one place that appends, under the mutex, so records from several threads
 * land whole and in order. RecordCapture remembers the record count when it is made, and Records
 * and Texts copy out what was appended after that.
 */
#include "tests/support/record_capture.h"

#include "logging/process_logger.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cwchar>
#include <mutex>

namespace nvtest {

namespace {

// A process logger that keeps every record in memory. It lets every level
// through so that Normal records can be checked too.
class CapturingLogger : public ETWLogging::CLoggingIf {
public:
    DWORD Initialize(const wchar_t*, HMODULE, const wchar_t*) override { return 0; }
    DWORD EnsureStarted(DWORD, const wchar_t*, const wchar_t*) override { return 0; }
    void GetLogName(std::wstring&) override {}
    void GetGroup(std::wstring&) override {}
    DWORD Uninitialize() override { return 0; }
    void SetEnabled(bool) override {}
    bool IsEnabled() override { return true; }
    // Keeps the level the caller passes, where the named entries below each fix their own level.
    DWORD LogFormat(DWORD level, const wchar_t* file, const wchar_t* function, int line, const wchar_t* format,
                    ...) override {
        va_list arguments;
        va_start(arguments, format);
        const DWORD result = Keep(level, file, function, line, format, arguments);
        va_end(arguments);
        return result;
    }
    // A null text is kept as an empty string. This takes the lock itself, so Keep formats without
    // holding it.
    DWORD LogText(const wchar_t*, const wchar_t*, int, DWORD level, const wchar_t* text) override {
        std::lock_guard<std::mutex> lock(mutex_);
        entries_.push_back({level, text ? text : L""});
        return 0;
    }
    bool IsLevelEnabled(DWORD) override { return true; }
    void SetMaxEntries(DWORD) override {}
    DWORD GetMaxEntries() override { return 0; }
    void SetMaxSize(DWORD) override {}
    DWORD GetMaxSize() override { return 0; }
    void SetSeverity(DWORD) override {}
    DWORD GetSeverity() override { return 1; }
    // No reference count is kept: AddRef always answers 1 and Release deletes at once, so only one
    // Release may ever reach this object.
    ULONG AddRef() override { return 1; }
    // The holder releases its logger at process exit.
    ULONG Release() override {
        delete this;
        return 0;
    }
    // The named entries store Normal as 1, Warning as 2, Information as 3, Error as 4 and Critical
    // as 5, and Texts filters on these numbers.
    DWORD LogNormal(const wchar_t* file, const wchar_t* function, int line, const wchar_t* format, ...) override {
        va_list arguments;
        va_start(arguments, format);
        const DWORD result = Keep(1, file, function, line, format, arguments);
        va_end(arguments);
        return result;
    }
    DWORD LogError(const wchar_t* file, const wchar_t* function, int line, const wchar_t* format, ...) override {
        va_list arguments;
        va_start(arguments, format);
        const DWORD result = Keep(4, file, function, line, format, arguments);
        va_end(arguments);
        return result;
    }
    DWORD LogWarning(const wchar_t* file, const wchar_t* function, int line, const wchar_t* format, ...) override {
        va_list arguments;
        va_start(arguments, format);
        const DWORD result = Keep(2, file, function, line, format, arguments);
        va_end(arguments);
        return result;
    }
    DWORD LogCritical(const wchar_t* file, const wchar_t* function, int line, const wchar_t* format, ...) override {
        va_list arguments;
        va_start(arguments, format);
        const DWORD result = Keep(5, file, function, line, format, arguments);
        va_end(arguments);
        return result;
    }
    DWORD LogInformation(const wchar_t* file, const wchar_t* function, int line, const wchar_t* format,
                         ...) override {
        va_list arguments;
        va_start(arguments, format);
        const DWORD result = Keep(3, file, function, line, format, arguments);
        va_end(arguments);
        return result;
    }

    // `start` must not exceed Count(). Entries are only ever appended, so a count taken earlier
    // stays a valid start, and the records are returned as copies.
    std::vector<LogEntry> Since(size_t start) {
        std::lock_guard<std::mutex> lock(mutex_);
        return std::vector<LogEntry>(entries_.begin() + static_cast<std::ptrdiff_t>(start), entries_.end());
    }
    size_t Count() {
        std::lock_guard<std::mutex> lock(mutex_);
        return entries_.size();
    }

private:
    DWORD Keep(DWORD level, const wchar_t* file, const wchar_t* function, int line, const wchar_t* format,
               va_list arguments) {
        // The length is measured on a copy because a va_list can be walked only once, and the
        // original is still needed for the formatting below.
        va_list measure;
        va_copy(measure, arguments);
        const int length = _vscwprintf(format, measure);
        va_end(measure);
        // A negative length means the format could not be applied, so nothing is stored.
        if (length < 0) return static_cast<DWORD>(E_FAIL);
        // One more unit for the terminator that _vsnwprintf writes. For example, L"%d items" with
        // 12 measures 8, gets a buffer of 9, and is cut back to 8.
        std::wstring text(static_cast<size_t>(length) + 1, L'\0');
        _vsnwprintf(text.data(), text.size(), format, arguments);
        text.resize(static_cast<size_t>(length));
        return LogText(file, function, line, level, text.c_str());
    }

    std::mutex mutex_;
    std::vector<LogEntry> entries_;
};

// Swaps the process logger for the capturing one, once. Runs while the test
// program starts, before any record can make the log stream take the
// original logger.
CapturingLogger& Capturer() {
    // A function-local static, so the swap runs once even if several threads call this first.
    static CapturingLogger* const capturer = [] {
        ETWLogging::LogHolder& holder = ETWLogging::GetProcessLogger();
        if (ETWLogging::CLoggingIf* original = holder.logger) {
            // The holder is emptied before the original logger is freed, so it never points at a
            // freed logger.
            holder.logger = nullptr;
            // A CLoggingIf_ex is deleted directly; any other logger is given back through Release.
            if (dynamic_cast<ETWLogging::CLoggingIf_ex*>(original) != nullptr) {
                delete original;
            } else {
                original->Release();
            }
        }
        auto* logger = new CapturingLogger();
        holder.logger = logger;
        return logger;
    }();
    return *capturer;
}

// Calling Capturer in this file's static initialization makes the swap happen before main and
// before any test writes a record.
[[maybe_unused]] const bool g_installedAtStart = (Capturer(), true);

}  // namespace

void PrintTo(const LogEntry& entry, std::ostream* out) {
    *out << "{level " << entry.level << ", " << ::testing::PrintToString(entry.text) << "}";
}

// Starting at the current count leaves out records from earlier tests and from earlier captures.
RecordCapture::RecordCapture() : start_(Capturer().Count()) {}

std::vector<LogEntry> RecordCapture::Records() const { return Capturer().Since(start_); }

// Only entries whose level equals `level` exactly are kept, in the order they were written.
std::vector<std::wstring> RecordCapture::Texts(DWORD level) const {
    std::vector<std::wstring> texts;
    for (const LogEntry& entry : Records())
        if (entry.level == level) texts.push_back(entry.text);
    return texts;
}

}  // namespace nvtest
