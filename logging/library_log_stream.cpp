// The library's log stream: records go to the library's file log through its
// fixed-level operations, which apply the enabled state and the threshold.
#include "logging/library_log.h"
#include "logging/log_level.h"
#include "logging/log_stream.h"

#include <new>

namespace ETWLogging {

namespace {

constexpr wchar_t kApplicationName[] = L"NvInstru";

class LibraryLogStreamBuf : public logstreambuf {
public:
    LibraryLogStreamBuf() {
        logger_ = NvInstruLog::EnsureProcessFileLog(kApplicationName, detail::ContainingModule());
        // A reference of our own: the log outlives the entry point's release
        // for as long as this buffer may still flush into it.
        if (logger_ != nullptr) logger_->AddRef();
    }
    ~LibraryLogStreamBuf() override {
        if (logger_ != nullptr) logger_->Release();
    }

protected:
    void EmitRecord(const logstream& owner, const wchar_t* text) override {
        if (logger_ == nullptr) return;
        using Operation = DWORD (CNvFileLog::*)(const wchar_t*, const wchar_t*, int, const wchar_t*, ...);
        Operation operation = nullptr;
        switch (owner.level) {
            case kLevelNormal: operation = &CNvFileLog::LogNormal; break;
            case kLevelWarning: operation = &CNvFileLog::LogWarning; break;
            case kLevelInformation: operation = &CNvFileLog::LogInformation; break;
            case kLevelError: operation = &CNvFileLog::LogError; break;
            case kLevelCritical: operation = &CNvFileLog::LogCritical; break;
            default: return;  // the library's stream knows no other level
        }
        (void)(logger_->*operation)(owner.file, owner.function, owner.line, L"%s", text);
    }

private:
    CNvFileLog* logger_ = nullptr;
};

logstreambuf* NewLibraryLogStreamBuf() { return new LibraryLogStreamBuf(); }

}  // namespace

// Linked as an object file, never taken from an archive (see log_stream.h).
logstream*& GetProcessLogStream(bool create) { return detail::ProcessStreamOf<&NewLibraryLogStreamBuf>(create); }

}  // namespace ETWLogging
