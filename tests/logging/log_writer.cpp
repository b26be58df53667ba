// Helper process for the file-log tests: log_writer <program|library>
// <CommonAppData> <count> <tag> writes <count> records "<tag><200 letters><tag>".
// log_writer late <CommonAppData> <count> <tag> writes <count> records through
// the process logger (file log forced), then, from a static destructor that
// runs after the logger is gone, tries one more "<tag>" record and leaves
// "<result> <logger present>" in <CommonAppData>\late.txt.
// The writers of one test start together when the test holds the event
// kStartEventName: each waits for it before its first record.
// log_writer nologger <CommonAppData> <count> <tag> asks for the process
// logger with an empty group (no back end can be made) and exits with what
// LogRecord returned.
#include "logging/common_app_data.h"
#include "logging/file_logging.h"
#include "logging/nv_file_log.h"
#include "logging/process_logger.h"
#include "platform/unique_resource.h"

#include <cwchar>
#include <cwctype>
#include <string>

namespace {

constexpr wchar_t kStartEventName[] = L"NvLogWriterStart";

// Made before main, so destroyed after everything the logging made later.
struct LateRecord {
    std::wstring marker;
    std::wstring tag;
    ~LateRecord() {
        if (marker.empty()) return;
        const DWORD result = ETWLogging::LogRecord(4, L"writer", L"late", 1, L"%s", tag.c_str());
        const bool hasLogger = ETWLogging::GetProcessLogger().logger != nullptr;
        const std::string text = std::to_string(result) + (hasLogger ? " 1" : " 0");
        Plinth::UniqueFile file(::CreateFileW(marker.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                              FILE_ATTRIBUTE_NORMAL, nullptr));
        DWORD written = 0;
        if (file) ::WriteFile(file.Get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    }
} g_late;

}  // namespace

int wmain(int argc, wchar_t* argv[]) {
    if (argc != 5) return 2;
    ETWLogging::SetCommonAppDataOverrideForTesting(argv[2]);
    if (std::wstring(argv[1]) == L"nologger") {
        ETWLogging::SetProcessLogIdentity(nullptr, L"", nullptr, nullptr, 1);
        return static_cast<int>(ETWLogging::LogRecord(4, L"writer", L"wmain", 1, L"%s", argv[4]));
    }
    if (std::wstring(argv[1]) == L"late") {
        ETWLogging::SetProcessLogIdentity(nullptr, L"NvLumoAct", nullptr, nullptr, 1);
        for (int i = 0; i < _wtoi(argv[3]); ++i) {
            if (ETWLogging::LogRecord(4, L"writer", L"wmain", i, L"before exit") != 0) return 4;
        }
        g_late.tag = argv[4];
        g_late.marker = std::wstring(argv[2]) + L"\\late.txt";
        return 0;
    }
    if (const Plinth::UniqueHandle start(::OpenEventW(SYNCHRONIZE, FALSE, kStartEventName)); start) {
        if (::WaitForSingleObject(start.Get(), 30000) != WAIT_OBJECT_0) return 5;
    }
    const int count = _wtoi(argv[3]);
    const std::wstring tag = argv[4];
    const std::wstring text = tag + std::wstring(200, static_cast<wchar_t>(std::towlower(tag[0]))) + tag;
    if (std::wstring(argv[1]) == L"program") {
        ETWLogging::CLogging log;
        if (log.Initialize(L"NvLumoAct", nullptr, nullptr) != 0) return 3;
        for (int i = 0; i < count; ++i) {
            if (log.LogText(L"writer", L"wmain", i, 4, text.c_str()) != 0) return 4;
        }
    } else {
        CNvFileLog log;
        if (log.Initialize(L"NvInstru", nullptr, nullptr) != 0) return 3;
        for (int i = 0; i < count; ++i) {
            if (log.LogText(L"writer", L"wmain", i, 4, text.c_str()) != 0) return 4;
        }
    }
    return 0;
}
