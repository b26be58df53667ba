/*
 * Reads pending-event values under HKEY_LOCAL_MACHINE and turns them into event codes or a version
 * number. Every read goes through ReadValue into a zeroed fixed buffer. ReadNumberText accepts
 * only non-empty REG_SZ text, while ReadCounter also takes a REG_DWORD and parses a REG_SZ as a
 * leading decimal. GetLMEULAEvent and GetV4DereVuvEvents append codes to the caller's vector in a
 * fixed order and report failed reads only in the log, so a value that cannot be read adds no
 * code.
 */
#include "driver/decimal_text.h"
#include "driver/event_codes.h"
#include "driver/nv_lm_instrumentation.h"
#include "logging/log_level.h"
#include "logging/log_stream.h"
#include "platform/query_registry_value.h"
#include "platform/win32.h"

#include <cstring>
#include <string>

using ETWLogging::kLevelError;
using ETWLogging::kLevelNormal;
using ETWLogging::LogStreamRecord;

namespace {

constexpr wchar_t kSourceFile[] = L"pending_event_readers";
constexpr DWORD kTextCapacity = 520;  // bytes: 259 characters and the terminator
// The buffer holds one character more than the capacity handed to the read: 520 bytes fill at most
// 260 characters, so index 260 of the 261-character zeroed buffer stays a terminator even when the
// stored text has none.
constexpr size_t kTextBufferLength = kTextCapacity / sizeof(wchar_t) + 1;

// Reads a value whose data fits kTextCapacity into a zeroed `buffer`.
DWORD ReadValue(const std::wstring& keyPath, const wchar_t* valueName, wchar_t (&buffer)[kTextBufferLength],
                DWORD& type, DWORD& size) {
    // size is reset to the capacity before every read; afterwards ReadCounter compares it with the
    // data length it expects.
    size = kTextCapacity;
    return QueryRegistryValue(HKEY_LOCAL_MACHINE, keyPath.c_str(), valueName, &type, buffer, &size, 0);
}

// A REG_SZ value that holds some text, or nothing: a missing value, one of
// another type, an empty one or one that does not fit are all "no number".
bool ReadNumberText(const std::wstring& keyPath, const wchar_t* valueName, std::wstring& text) {
    wchar_t buffer[kTextBufferLength] = {};
    DWORD type = 0, size = 0;
    if (ReadValue(keyPath, valueName, buffer, type, size) != ERROR_SUCCESS || type != REG_SZ || buffer[0] == L'\0' ||
        size == 0)
        return false;
    text.assign(buffer);
    return true;
}

// A 32-bit counter: a REG_DWORD as stored, a REG_SZ as its leading decimal
// (as "LogAccept" is read), so that the text "0" never counts as 48. Any
// other type is a failed read. `value` is 0 unless the read succeeds.
DWORD ReadCounter(const std::wstring& keyPath, const wchar_t* valueName, DWORD& value) {
    // value is cleared first so that every failure path, a type mismatch included, leaves 0; both
    // event readers test the counter even after a failed read.
    value = 0;
    wchar_t buffer[kTextBufferLength] = {};
    DWORD type = 0, size = 0;
    const DWORD answer = ReadValue(keyPath, valueName, buffer, type, size);
    if (answer != ERROR_SUCCESS) return answer;
    // A REG_DWORD must be exactly four bytes; one of another length falls through to
    // ERROR_DATATYPE_MISMATCH rather than being read in part.
    if (type == REG_DWORD && size == sizeof value) {
        std::memcpy(&value, buffer, sizeof value);
        return ERROR_SUCCESS;
    }
    if (type == REG_SZ) {
        // The parsed int is cast to DWORD, which keeps any non-zero result non-zero, a negative
        // one included.
        value = static_cast<DWORD>(ParseLeadingDecimal(buffer));
        return ERROR_SUCCESS;
    }
    return ERROR_DATATYPE_MISMATCH;
}

}  // namespace

int CNvLMInstrumentation::GetInstruVersion() {
    constexpr wchar_t kFunction[] = L"CNvLMInstrumentation::GetInstruVersion";
    LogStreamRecord(kLevelNormal, kSourceFile, kFunction, __LINE__)
        << L"GetInstruVersion: Reading instruversion from:  " << kInstruVersionKey << L" : " << L"InstruVersion";
    std::wstring text;
    // A missing, empty or non-text value returns 0 before the second record, so in the log a
    // failed read shows as the first record with no follow-up.
    if (!ReadNumberText(kInstruVersionKey, L"InstruVersion", text)) return 0;
    const int version = ParseLeadingDecimal(text);
    LogStreamRecord(kLevelNormal, kSourceFile, kFunction, __LINE__)
        << L"GetInstruVersion: Instruversion" << static_cast<unsigned>(version) << L".\n";
    return version;
}

bool CNvLMInstrumentation::GetLMEULAEvent(std::wstring eventKeyPath, std::vector<std::wstring>& codes) {
    constexpr wchar_t kFunction[] = L"CNvLMInstrumentation::GetLMEULAEvent";
    LogStreamRecord(kLevelNormal, kSourceFile, kFunction, __LINE__)
        << L"GetLMEULAEvent: Reading log accept from:  " << eventKeyPath << L" : " << L"LogAccept";
    int accepted = 0;
    std::wstring acceptText;
    // LogAccept must be REG_SZ text; unlike LogDecline, a REG_DWORD here or a failed read leaves
    // accepted at 0 and writes no error record.
    if (ReadNumberText(eventKeyPath, L"LogAccept", acceptText)) {
        accepted = ParseLeadingDecimal(acceptText);
        LogStreamRecord(kLevelNormal, kSourceFile, kFunction, __LINE__)
            << L"GetLMEULAEvent: LogAccept count" << static_cast<unsigned>(accepted) << L".\n";
    }
    DWORD declined = 0;
    // A failed read leaves declined at 0 through ReadCounter, so only the error record is written
    // and no code is added.
    if (ReadCounter(eventKeyPath, L"LogDecline", declined) != ERROR_SUCCESS) {
        LogStreamRecord(kLevelError, kSourceFile, kFunction, __LINE__)
            << L"GetLMEULAEvent: reading LogDecline registry failed" << L".\n";
    } else {
        LogStreamRecord(kLevelNormal, kSourceFile, kFunction, __LINE__)
            << L"GetLMEULAEvent: LogDecline count" << static_cast<unsigned>(declined) << L".\n";
    }
    // The accept code is always appended before the decline code.
    if (accepted != 0) {
        LogStreamRecord(kLevelNormal, kSourceFile, kFunction, __LINE__)
            << L"GetLMEULAEvent: dwEulaAcceptedEventID to vector " << L".\n";
        codes.push_back(EventCodes::kLicenceAccepted);
    }
    if (declined != 0) {
        LogStreamRecord(kLevelNormal, kSourceFile, kFunction, __LINE__)
            << L"GetLMEULAEvent: dwEulaDeclinedEventID to vector " << L".\n";
        // m_declineCount is written only here: a zero or unreadable counter leaves whatever an
        // earlier event of this run set.
        codes.push_back(EventCodes::kLicenceDeclined);
        // The counter goes out signed: 0xFFFFFFFF is sent as -1.
        m_declineCount = std::to_wstring(static_cast<int>(declined));
    }
    return true;
}

bool CNvLMInstrumentation::GetV4DereVuvEvents(std::wstring eventKeyPath, std::vector<std::wstring>& codes) {
    constexpr wchar_t kFunction[] = L"CNvLMInstrumentation::GetV4DereVuvEvents";
    LogStreamRecord(kLevelNormal, kSourceFile, kFunction, __LINE__)
        << L"GetV4DereVuvEvents: Reading IsOOBETimeInvalid from:  " << eventKeyPath << L" : " << L"IsOOBETimeInvalid";
    DWORD invalid = 0;
    // Unlike IsRegistrationCallSent, a successful read here writes no record of its value.
    if (ReadCounter(eventKeyPath, L"IsOOBETimeInvalid", invalid) != ERROR_SUCCESS) {
        LogStreamRecord(kLevelError, kSourceFile, kFunction, __LINE__)
            << L"GetV4DereVuvEvents: reading IsOOBETimeInvalid registry failed" << L".\n";
    }
    DWORD sent = 0;
    if (ReadCounter(eventKeyPath, L"IsRegistrationCallSent", sent) != ERROR_SUCCESS) {
        LogStreamRecord(kLevelError, kSourceFile, kFunction, __LINE__)
            << L"GetV4DereVuvEvents: reading IsRegistrationCallSent registry failed" << L".\n";
    } else {
        LogStreamRecord(kLevelNormal, kSourceFile, kFunction, __LINE__)
            << L"GetV4DereVuvEvents: IsRegistrationCallSent count" << static_cast<unsigned>(sent) << L".\n";
    }
    // Codes go in a fixed order, OOBE-time-invalid before registration-call-sent; each non-zero
    // value adds its code once, whatever its size.
    if (invalid != 0) {
        LogStreamRecord(kLevelNormal, kSourceFile, kFunction, __LINE__)
            << L"GetV4DereVuvEvents: dwIsOOBETimeInvalid to vector " << L".\n";
        codes.push_back(EventCodes::kOobeTimeInvalid);
    }
    if (sent != 0) {
        LogStreamRecord(kLevelNormal, kSourceFile, kFunction, __LINE__)
            << L"GetV4DereVuvEvents: dwIsRegistrationCallSent to vector " << L".\n";
        codes.push_back(EventCodes::kRegistrationCallSent);
    }
    // True even when both reads failed; the caller learns of failures only from the log and an
    // unchanged vector.
    return true;
}
