// The program's log stream: records go to the process logger, which applies
// the enabled state and the threshold (the ETW log through LogTextEx, the
// file log through LogFormat).
#include "logging/log_stream.h"
#include "logging/process_logger.h"

#include <cstdlib>

namespace ETWLogging {

namespace {

constexpr wchar_t kApplicationName[] = L"NvLumoAct";

HMODULE OwnModule() {
    MEMORY_BASIC_INFORMATION info{};
    if (::VirtualQuery(reinterpret_cast<const void*>(&OwnModule), &info, sizeof(info)) != sizeof(info)) {
        return nullptr;
    }
    return static_cast<HMODULE>(info.AllocationBase);
}

class ConsoleLogStreamBuf : public logstreambuf {
public:
    ConsoleLogStreamBuf() {
        LogHolder& holder = GetProcessLogger(nullptr, kApplicationName, OwnModule(), nullptr, 0);
        logger_ = holder.logger;
        loggerEx_ = dynamic_cast<CLoggingIf_ex*>(logger_);
    }

protected:
    void EmitRecord(const logstream& owner, const wchar_t* text) override {
        if (loggerEx_ != nullptr) {
            (void)loggerEx_->LogTextEx(owner.level, owner.file, owner.function, owner.line, text);
        } else if (logger_ != nullptr) {
            (void)logger_->LogFormat(owner.level, owner.file, owner.function, owner.line, L"%s", text);
        }
    }

private:
    CLoggingIf* logger_ = nullptr;  // owned by the process holder
    CLoggingIf_ex* loggerEx_ = nullptr;
};

detail::StreamSlot& Slot() {
    static detail::StreamSlot slot;
    return slot;
}

logstream* MakeStream() {
    auto* buffer = new ConsoleLogStreamBuf();
    try {
        auto* stream = new logstream(buffer);
        std::atexit([] { Slot().Destroy(); });
        return stream;
    } catch (...) {
        delete buffer;
        throw;
    }
}

}  // namespace

logstream*& GetProcessLogStream(bool create) { return Slot().Get(create, &MakeStream); }

}  // namespace ETWLogging
