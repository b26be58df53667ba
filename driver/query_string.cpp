/*
 * Builds the switch string handed to the UI container for one event. The affiliate and build come
 * from the substitute key, the locale and decline count from the object's members, and the version
 * from its own registry value. Each registry value is checked by RefusedForCommandLine, and one
 * that cannot be read or is refused is sent as a single blank, so every switch keeps a value.
 * ComposeQueryString then joins the parts in a fixed order.
 */
#include "driver/event_codes.h"
#include "driver/nv_lm_instrumentation.h"
#include "driver/qsr_util.h"
#include "driver/switch_value.h"
#include "logging/log_level.h"
#include "logging/log_stream.h"
#include "logging/process_logger.h"
#include "platform/query_registry_value.h"
#include "platform/win32.h"

namespace {

constexpr wchar_t kSourceFile[] = L"query_string";
constexpr wchar_t kFormFunction[] = L"CNvLMInstrumentation::FormQueryString";

// A value that could change the container's command line is treated as one
// that could not be read.
bool RefusedForCommandLine(const std::wstring& value, const wchar_t* valueName) {
    // Only a value SwitchValue::IsPlain accepts passes silently; any other is logged with its
    // value name and reported as refused.
    if (SwitchValue::IsPlain(value)) return false;
    ETWLogging::LogStreamRecord(ETWLogging::kLevelWarning, kSourceFile, kFormFunction, __LINE__)
        << L"Value could add switches to the UI container's command line, a blank sent in its place : " << valueName;
    return true;
}

}  // namespace

bool CNvLMInstrumentation::FormQueryString(std::wstring eventCode, std::wstring& result) {
    ETWLogging::LogStreamRecord(ETWLogging::kLevelNormal, kSourceFile, kFormFunction, __LINE__)
        << L"FormQueryString Started ";
    QueryStringParts parts;
    parts.eventCode = std::move(eventCode);
    if (!CQSRUtil::getAffID_BuildID(parts.affiliate, parts.build) ||
        RefusedForCommandLine(parts.affiliate + L"-" + parts.build, L"affid")) {
        parts.affiliate = L" ";
        parts.build = L" ";
    }
    parts.localeIdentifier = m_localeIdentifier;
    parts.declineCount = m_declineCount;
    if (!GetWUIVersion(parts.wuiVersion) || RefusedForCommandLine(parts.wuiVersion, L"wuiv")) parts.wuiVersion = L" ";
    result = ComposeQueryString(parts);
    return true;
}

std::wstring CNvLMInstrumentation::ComposeQueryString(const QueryStringParts& parts) {
    // Two blanks between the event and affid switches: the UI container has
    // always been handed it so.
    std::wstring query = L"/context=10 /event=" + parts.eventCode + L"  /affid=" + parts.affiliate + L"-" +
                         parts.build + L" /lcid=" + parts.localeIdentifier + L" /wuiv=" + parts.wuiVersion;
    // Only the licence-declined event gets the decline count. For event "E", affiliate "A", build
    // "7" and blanks elsewhere, the result is "/context=10 /event=E  /affid=A-7 /lcid=  /wuiv= ".
    if (parts.eventCode == EventCodes::kLicenceDeclined) query += L" /EULADeclineCount=" + parts.declineCount;
    return query;
}

bool CNvLMInstrumentation::GetWUIVersion(std::wstring& result) {
    constexpr wchar_t kFunction[] = L"CNvLMInstrumentation::GetWUIVersion";
    wchar_t buffer[520 / sizeof(wchar_t)] = {};
    DWORD type = 0;
    // Size is in bytes: 260 bytes are 130 units, so the value fills at most half of the zeroed
    // 260-unit buffer, and the text read is always terminated.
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
