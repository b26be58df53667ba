#include "driver/event_codes.h"
#include "driver/nv_lm_instrumentation.h"
#include "driver/qsr_util.h"
#include "logging/log_level.h"
#include "logging/log_stream.h"
#include "logging/process_logger.h"
#include "platform/query_registry_value.h"
#include "platform/win32.h"

namespace {

constexpr wchar_t kSourceFile[] = L"query_string";

}  // namespace

bool CNvLMInstrumentation::FormQueryString(std::wstring eventCode, std::wstring& result) {
    ETWLogging::LogStreamRecord(ETWLogging::kLevelNormal, kSourceFile, L"CNvLMInstrumentation::FormQueryString",
                                __LINE__)
        << L"FormQueryString Started ";
    QueryStringParts parts;
    parts.eventCode = std::move(eventCode);
    if (!CQSRUtil::getAffID_BuildID(parts.affiliate, parts.build)) {
        parts.affiliate = L" ";
        parts.build = L" ";
    }
    parts.localeIdentifier = m_localeIdentifier;
    parts.declineCount = m_declineCount;
    if (!GetWUIVersion(parts.wuiVersion)) parts.wuiVersion = L" ";
    result = ComposeQueryString(parts);
    return true;
}

std::wstring CNvLMInstrumentation::ComposeQueryString(const QueryStringParts& parts) {
    // Two blanks between the event and affid switches: the UI container has
    // always been handed it so.
    std::wstring query = L"/context=10 /event=" + parts.eventCode + L"  /affid=" + parts.affiliate + L"-" +
                         parts.build + L" /lcid=" + parts.localeIdentifier + L" /wuiv=" + parts.wuiVersion;
    if (parts.eventCode == EventCodes::kLicenceDeclined) query += L" /EULADeclineCount=" + parts.declineCount;
    return query;
}

bool CNvLMInstrumentation::GetWUIVersion(std::wstring& result) {
    constexpr wchar_t kFunction[] = L"CNvLMInstrumentation::GetWUIVersion";
    wchar_t buffer[520 / sizeof(wchar_t)] = {};
    DWORD type = 0;
    DWORD size = 260;  // 129 characters and the terminator
    // Only text: a DWORD's bytes read as characters would make up a version.
    if (QueryRegistryValue(HKEY_LOCAL_MACHINE, kWuiVersionKey, L"wuiv", &type, buffer, &size, 0) != ERROR_SUCCESS ||
        type != REG_SZ) {
        ETWLogging::LogIfEnabled(ETWLogging::kLevelNormal, kSourceFile, kFunction, __LINE__,
                                 L"Failed to read the wuiv from the registry!");
        return false;
    }
    result.assign(buffer);
    ETWLogging::LogIfEnabled(ETWLogging::kLevelNormal, kSourceFile, kFunction, __LINE__, L"wuiv retrived is: %s!",
                             result.c_str());
    return true;
}
