// Helper process for the two-writer test: log_writer <program|library>
// <CommonAppData> <count> <tag> writes <count> records "<tag><200 letters><tag>".
#include "logging/common_app_data.h"
#include "logging/file_logging.h"
#include "logging/nv_file_log.h"

#include <cwchar>
#include <cwctype>
#include <string>

int wmain(int argc, wchar_t* argv[]) {
    if (argc != 5) return 2;
    ETWLogging::SetCommonAppDataOverrideForTesting(argv[2]);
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
