#include "driver/decimal_text.h"
#include "driver/nv_lm_instrumentation.h"
#include "platform/query_registry_value.h"
#include "platform/win32.h"

#include <string>

namespace {

void LogDriverRecord(DWORD, const wchar_t*, int, const std::wstring&) {}

constexpr DWORD kTextCapacity = 520;  // bytes: 259 characters and the terminator

// A REG_SZ value that holds some text, or nothing: a missing value, one of
// another type, an empty one or one that does not fit are all "no number".
bool ReadNumberText(const std::wstring& keyPath, const wchar_t* valueName, std::wstring& text) {
    wchar_t buffer[kTextCapacity / sizeof(wchar_t) + 1] = {};
    DWORD type = 0;
    DWORD size = kTextCapacity;
    if (QueryRegistryValue(HKEY_LOCAL_MACHINE, keyPath.c_str(), valueName, &type, buffer, &size, 0) != ERROR_SUCCESS ||
        type != REG_SZ || buffer[0] == L'\0' || size == 0)
        return false;
    text.assign(buffer);
    return true;
}

// A 32-bit counter read with a capacity of 4 bytes; `value` keeps 0 unless
// the read succeeds. Answers the read's code.
DWORD ReadCounter(const std::wstring& keyPath, const wchar_t* valueName, DWORD& value) {
    value = 0;
    DWORD type = 0;
    DWORD size = sizeof value;
    return QueryRegistryValue(HKEY_LOCAL_MACHINE, keyPath.c_str(), valueName, &type, &value, &size, 0);
}

}  // namespace

int CNvLMInstrumentation::GetInstruVersion() {
    LogDriverRecord(1, L"CNvLMInstrumentation::GetInstruVersion", __LINE__,
                    std::wstring(L"GetInstruVersion: Reading instruversion from:  ") + kInstruVersionKey + L" : " +
                        L"InstruVersion");
    std::wstring text;
    if (!ReadNumberText(kInstruVersionKey, L"InstruVersion", text)) return 0;
    const int version = ParseLeadingDecimal(text);
    LogDriverRecord(1, L"CNvLMInstrumentation::GetInstruVersion", __LINE__,
                    L"GetInstruVersion: Instruversion" + std::to_wstring(static_cast<unsigned>(version)) + L".\n");
    return version;
}

bool CNvLMInstrumentation::GetLMEULAEvent(std::wstring eventKeyPath, std::vector<std::wstring>& codes) {
    LogDriverRecord(1, L"CNvLMInstrumentation::GetLMEULAEvent", __LINE__,
                    L"GetLMEULAEvent: Reading log accept from:  " + eventKeyPath + L" : " + L"LogAccept");
    int accepted = 0;
    std::wstring acceptText;
    if (ReadNumberText(eventKeyPath, L"LogAccept", acceptText)) {
        accepted = ParseLeadingDecimal(acceptText);
        LogDriverRecord(1, L"CNvLMInstrumentation::GetLMEULAEvent", __LINE__,
                        L"GetLMEULAEvent: LogAccept count" + std::to_wstring(static_cast<unsigned>(accepted)) +
                            L".\n");
    }
    DWORD declined = 0;
    if (ReadCounter(eventKeyPath, L"LogDecline", declined) != ERROR_SUCCESS) {
        LogDriverRecord(4, L"CNvLMInstrumentation::GetLMEULAEvent", __LINE__,
                        L"GetLMEULAEvent: reading LogDecline registry failed" + std::wstring(L".\n"));
    } else {
        LogDriverRecord(1, L"CNvLMInstrumentation::GetLMEULAEvent", __LINE__,
                        L"GetLMEULAEvent: LogDecline count" + std::to_wstring(declined) + L".\n");
    }
    if (accepted != 0) {
        LogDriverRecord(1, L"CNvLMInstrumentation::GetLMEULAEvent", __LINE__,
                        L"GetLMEULAEvent: dwEulaAcceptedEventID to vector " + std::wstring(L".\n"));
        codes.push_back(L"20");
    }
    if (declined != 0) {
        LogDriverRecord(1, L"CNvLMInstrumentation::GetLMEULAEvent", __LINE__,
                        L"GetLMEULAEvent: dwEulaDeclinedEventID to vector " + std::wstring(L".\n"));
        codes.push_back(L"21");
        // The counter is sent as a signed number: 0xFFFFFFFF goes out as -1.
        m_declineCount = std::to_wstring(static_cast<int>(declined));
    }
    return true;
}

bool CNvLMInstrumentation::GetV4DereVuvEvents(std::wstring eventKeyPath, std::vector<std::wstring>& codes) {
    LogDriverRecord(1, L"CNvLMInstrumentation::GetV4DereVuvEvents", __LINE__,
                    L"GetV4DereVuvEvents: Reading IsOOBETimeInvalid from:  " + eventKeyPath + L" : " +
                        L"IsOOBETimeInvalid");
    DWORD invalid = 0;
    if (ReadCounter(eventKeyPath, L"IsOOBETimeInvalid", invalid) != ERROR_SUCCESS)
        LogDriverRecord(4, L"CNvLMInstrumentation::GetV4DereVuvEvents", __LINE__,
                        L"GetV4DereVuvEvents: reading IsOOBETimeInvalid registry failed" + std::wstring(L".\n"));
    DWORD sent = 0;
    if (ReadCounter(eventKeyPath, L"IsRegistrationCallSent", sent) != ERROR_SUCCESS) {
        LogDriverRecord(4, L"CNvLMInstrumentation::GetV4DereVuvEvents", __LINE__,
                        L"GetV4DereVuvEvents: reading IsRegistrationCallSent registry failed" + std::wstring(L".\n"));
    } else {
        LogDriverRecord(1, L"CNvLMInstrumentation::GetV4DereVuvEvents", __LINE__,
                        L"GetV4DereVuvEvents: IsRegistrationCallSent count" + std::to_wstring(sent) + L".\n");
    }
    if (invalid != 0) {
        LogDriverRecord(1, L"CNvLMInstrumentation::GetV4DereVuvEvents", __LINE__,
                        L"GetV4DereVuvEvents: dwIsOOBETimeInvalid to vector " + std::wstring(L".\n"));
        codes.push_back(L"26");
    }
    if (sent != 0) {
        LogDriverRecord(1, L"CNvLMInstrumentation::GetV4DereVuvEvents", __LINE__,
                        L"GetV4DereVuvEvents: dwIsRegistrationCallSent to vector " + std::wstring(L".\n"));
        codes.push_back(L"27");
    }
    return true;
}
