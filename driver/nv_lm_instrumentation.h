#pragma once
#include "platform/win32.h"

#include <string>
#include <vector>

// The console program's instrumentation run: the readers that turn pending
// launch-route events into event codes, and the query string that hands a
// code to the suite's UI container program. Registry reads go to
// HKEY_LOCAL_MACHINE, native view.
class CNvLMInstrumentation {
public:
    // Parent of the GUID keys that hold the pending events. The doubled
    // backslash and the trailing one are how the suite has always written
    // it: the literal is used as it stands, and a GUID key is this text
    // followed directly by the GUID name.
    static constexpr const wchar_t* kEventCodesKey = L"SOFTWARE\\Norvane\\OemInfo\\Instru\\\\EventCodes\\";
    // Event key names that take the launch route (compared case-sensitively).
    static constexpr const wchar_t* kLicenceAgreementEvent = L"EVENT_V3_LUMOINSTRU";
    static constexpr const wchar_t* kRegistrationCallSentEvent = L"EVENT_V4_DEREVUV_CALL_SENT";
    static constexpr const wchar_t* kOobeTimeInvalidEvent = L"EVENT_V4_DEREVUV_OOBE_TIME_INVALID";

    // Holder of the suite's instrumentation version ("InstruVersion").
    static constexpr const wchar_t* kInstruVersionKey = L"SOFTWARE\\Norvane\\Allyworks\\AppInfo\\Substitute\\QueryParams";
    // Holder of the UI version ("wuiv").
    static constexpr const wchar_t* kWuiVersionKey = L"SOFTWARE\\Norvane\\QSR\\AppInfo\\Substitute\\QueryParams";

    // Instrumentation version: the REG_SZ "InstruVersion" read as a leading
    // signed decimal; 0 when missing, empty, of another type or too long.
    [[nodiscard]] int GetInstruVersion();

    // Appends "20" when the licence-agreement key's "LogAccept" text is a
    // non-zero number and "21" when its "LogDecline" counter is non-zero; the
    // latter also sets the decline count. Counters are REG_DWORD or REG_SZ
    // (leading decimal); any other type is a failed read. Always true.
    bool GetLMEULAEvent(std::wstring eventKeyPath, std::vector<std::wstring>& codes);

    // Appends "26" when "IsOOBETimeInvalid" and "27" when
    // "IsRegistrationCallSent" of the registration key is non-zero. Always true.
    static bool GetV4DereVuvEvents(std::wstring eventKeyPath, std::vector<std::wstring>& codes);

    // Replaces result with the UI container's query string for eventCode.
    // Missing identity values become blanks; always true.
    bool FormQueryString(std::wstring eventCode, std::wstring& result);

    // The REG_SZ "wuiv". False, result untouched, when it cannot be read or
    // is of another type.
    bool GetWUIVersion(std::wstring& result);

    // Locale identifier in decimal, as sent in every report.
    [[nodiscard]] const std::wstring& LocaleIdentifier() const { return m_localeIdentifier; }
    // Licence-decline counter in signed decimal; empty until a non-zero one is read.
    [[nodiscard]] const std::wstring& DeclineCount() const { return m_declineCount; }

    // What the query string is made of, in switch order.
    struct QueryStringParts {
        std::wstring eventCode;
        std::wstring affiliate;
        std::wstring build;
        std::wstring localeIdentifier;
        std::wstring wuiVersion;
        std::wstring declineCount;  // sent only with the code "21"
    };
    [[nodiscard]] static std::wstring ComposeQueryString(const QueryStringParts& parts);

    // Starts the suite's UI container with the startup library and
    // `queryString` on its command line, without waiting for it. 0 when it
    // started; else the Win32 code of the failed start, or of the skip when
    // the Common Files folder is unknown or a path or the command line would
    // not fit (ERROR_FILENAME_EXCED_RANGE, 206).
    [[nodiscard]] DWORD InvokeNewInstruStartupDLL(std::wstring queryString);

protected:
    std::wstring m_localeIdentifier;
    std::wstring m_declineCount;
};
