#include "logging/log_stream.h"

#include <cstdlib>

namespace ETWLogging {

int logstreambuf::sync() {
    // The record text must end in a zero so receivers can take it as a string.
    sputc(L'\0');
    if (owner_ != nullptr) EmitRecord(*owner_, pbase());
    pubseekpos(0, std::ios_base::out);
    return 0;
}

logstream::logstream(logstreambuf* buffer) : std::wostream(buffer), buffer_(buffer) {
    ::InitializeCriticalSection(&lock);
    buffer_->SetOwner(this);
}

logstream::~logstream() {
    ::DeleteCriticalSection(&lock);
    delete buffer_;
}

namespace detail {

long StreamSlot::Acquire() noexcept {
    while (true) {
        const long found = ::InterlockedCompareExchange(&state_, 1, 0);
        if (found == 0) return 0;
        if (found == 2) return 2;
        ::Sleep(0);
    }
}

logstream*& StreamSlot::Get(bool create, Factory factory) {
    if (Acquire() == 2) return stream_;
    if (create) {
        try {
            stream_ = factory();
        } catch (...) {
            ::InterlockedExchange(&state_, 0);
            throw;
        }
    }
    ::InterlockedExchange(&state_, stream_ != nullptr ? 2 : 0);
    return stream_;
}

void StreamSlot::Destroy() noexcept {
    // Wait out a thread that is making the stream, then take it down.
    while (true) {
        const long found = ::InterlockedCompareExchange(&state_, 1, 2);
        if (found == 2) break;
        if (found == 0) return;
        ::Sleep(0);
    }
    // The state stays "exists" with no stream: a record written later in the
    // exit (a static destructor) finds no stream and is dropped, instead of
    // making a new one on a process logger that may be gone already.
    logstream* stream = stream_;
    stream_ = nullptr;
    ::InterlockedExchange(&state_, 2);
    delete stream;
}

HMODULE ContainingModule() noexcept {
    MEMORY_BASIC_INFORMATION info{};
    if (::VirtualQuery(reinterpret_cast<const void*>(&ContainingModule), &info, sizeof(info)) != sizeof(info)) {
        return nullptr;
    }
    return static_cast<HMODULE>(info.AllocationBase);
}

logstream* MakeProcessStream(logstreambuf* buffer, void (*destroyAtExit)()) {
    try {
        auto* stream = new logstream(buffer);
        std::atexit(destroyAtExit);
        return stream;
    } catch (...) {
        delete buffer;
        throw;
    }
}

}  // namespace detail

}  // namespace ETWLogging
