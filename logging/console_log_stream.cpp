// The program's log stream: records go to the process logger, which applies
// the enabled state and the threshold (the ETW log through LogTextEx, the
// file log through LogFormat).
#include "logging/log_stream.h"
#include "logging/process_logger.h"

namespace ETWLogging {

namespace {

constexpr wchar_t kApplicationName[] = L"NvLumoAct";

class ConsoleLogStreamBuf : public logstreambuf {
public:
    ConsoleLogStreamBuf() {
        LogHolder& holder = GetProcessLogger(nullptr, kApplicationName, detail::ContainingModule(), nullptr, 0);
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

logstreambuf* NewConsoleLogStreamBuf() { return new ConsoleLogStreamBuf(); }

}  // namespace

// Linked as an object file, never taken from an archive (see log_stream.h).
logstream*& GetProcessLogStream(bool create) { return detail::ProcessStreamOf<&NewConsoleLogStreamBuf>(create); }

}  // namespace ETWLogging
