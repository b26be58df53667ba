#pragma once
// The process-wide log stream: a wide output stream whose every flush becomes
// one log record. A call site writes one record with the helper, which takes
// the stream's lock, sets the record's fields and, when it goes out of scope
// (also when an insertion throws), flushes and unlocks:
//
//   ETWLogging::LogStreamRecord(ETWLogging::kLevelError, L"NvLMInstrumentation",
//                               L"CNvLMInstrumentation::init", __LINE__)
//       << L"Cannot open " << keyName << L", error " << error;
//
// The console program's stream hands records to the process logger, the
// library's to its file log; exactly one of the two is linked into a module.
#include "platform/win32.h"

#include <ostream>
#include <sstream>
#include <string>

namespace ETWLogging {

class logstream;

// Collects the text of one record; a flush hands it on and rewinds, keeping
// the memory for the next record.
class logstreambuf : public std::wstringbuf {
public:
    logstreambuf() = default;
    void SetOwner(logstream* owner) noexcept { owner_ = owner; }

protected:
    int sync() override;
    // Receives one finished, zero-terminated record text.
    virtual void EmitRecord(const logstream& owner, const wchar_t* text) = 0;

private:
    logstream* owner_ = nullptr;
};

class logstream : public std::wostream {
public:
    // Takes ownership of `buffer`.
    explicit logstream(logstreambuf* buffer);
    ~logstream() override;
    logstream(const logstream&) = delete;
    logstream& operator=(const logstream&) = delete;

    DWORD level = 1;
    int line = 0;
    const wchar_t* function = nullptr;  // not owned
    const wchar_t* file = nullptr;      // not owned
    CRITICAL_SECTION lock;

private:
    logstreambuf* buffer_;
};

// The process's stream pointer, made on first use when `create` is true;
// the pointer stays null when the stream cannot be made. Defined by the
// stream the records go to: console_log_stream.cpp (the program, the support
// tool) or library_log_stream.cpp (the library). Each is an object library
// (nvlog_program_stream, nvlog_library_stream) that a module links directly:
// object files are always linked, so a module with both fails to link
// instead of taking the one whose archive came first.
logstream*& GetProcessLogStream(bool create);

// One record written under the stream's lock (see the top of this file).
class LogStreamRecord {
public:
    LogStreamRecord(DWORD level, const wchar_t* file, const wchar_t* function, int line);
    ~LogStreamRecord();
    LogStreamRecord(const LogStreamRecord&) = delete;
    LogStreamRecord& operator=(const LogStreamRecord&) = delete;

    template <typename T>
    LogStreamRecord& operator<<(const T& value) {
        if (stream_ != nullptr) *stream_ << value;
        return *this;
    }

private:
    logstream* stream_;
};

inline LogStreamRecord::LogStreamRecord(DWORD level, const wchar_t* file, const wchar_t* function, int line)
    : stream_(GetProcessLogStream(true)) {
    if (stream_ == nullptr) return;
    ::EnterCriticalSection(&stream_->lock);
    stream_->level = level;
    stream_->line = line;
    stream_->function = function;
    stream_->file = file;
}

inline LogStreamRecord::~LogStreamRecord() {
    if (stream_ == nullptr) return;
    // A failed insertion leaves the stream in a failed state, in which a
    // flush would do nothing and the text would run into the next record.
    stream_->clear();
    try {
        stream_->flush();
    } catch (...) {
        // A receiver never throws; whatever did must not leave the lock held.
    }
    stream_->clear();
    ::LeaveCriticalSection(&stream_->lock);
}

namespace detail {

// Guards the making and destruction of the process stream with a state word
// (0 none, 1 someone is making or destroying it, 2 it exists).
class StreamSlot {
public:
    using Factory = logstream* (*)();
    logstream*& Get(bool create, Factory factory);
    // The registered exit routine's half: destroys the stream; later calls
    // get a null stream (records written after it are dropped).
    void Destroy() noexcept;

private:
    long Acquire() noexcept;  // returns the state found (0 or 2), leaving 1 set
    volatile long state_ = 0;
    logstream* stream_ = nullptr;
};

// The module that holds this code: the program, or the library that links it.
[[nodiscard]] HMODULE ContainingModule() noexcept;

// Wraps `buffer`, owned from the call on, in a new stream and registers
// `destroyAtExit` to take the stream down at exit.
[[nodiscard]] logstream* MakeProcessStream(logstreambuf* buffer, void (*destroyAtExit)());

// The process stream made from `NewBuffer`, in a slot of its own.
template <logstreambuf* (*NewBuffer)()>
logstream*& ProcessStreamOf(bool create) {
    static StreamSlot slot;
    return slot.Get(create, [] { return MakeProcessStream(NewBuffer(), [] { slot.Destroy(); }); });
}

}  // namespace detail

}  // namespace ETWLogging
