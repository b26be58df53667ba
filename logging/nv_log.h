#pragma once
// The library's reduced logger interface. Its call sites use the fixed-level
// operations directly; they test the enabled state and the threshold
// themselves, so a call site needs no IsLevelEnabled question first:
//
//   if (CNvFileLog* log = NvInstruLog::GetProcessFileLog())
//       log->LogNormal(L"NvInstru", L"SendInstrumentData", __LINE__, L"Calling %s", url);
#include "platform/win32.h"

template <typename Impl>
class CNvLog {
public:
    virtual ~CNvLog() = default;
    // One finished record, no threshold test.
    virtual DWORD LogText(const wchar_t* file, const wchar_t* function, int line, DWORD level,
                          const wchar_t* text) = 0;
    virtual DWORD Initialize(const wchar_t* group, HMODULE module, const wchar_t* host) = 0;
    virtual DWORD Uninitialize() = 0;
    // printf-style (%s takes a wide string); 4159 characters at most are kept.
    virtual DWORD LogNormal(const wchar_t* file, const wchar_t* function, int line, const wchar_t* format, ...) = 0;
    virtual DWORD LogError(const wchar_t* file, const wchar_t* function, int line, const wchar_t* format, ...) = 0;
    virtual DWORD LogWarning(const wchar_t* file, const wchar_t* function, int line, const wchar_t* format, ...) = 0;
    virtual DWORD LogCritical(const wchar_t* file, const wchar_t* function, int line, const wchar_t* format, ...) = 0;
    virtual DWORD LogInformation(const wchar_t* file, const wchar_t* function, int line, const wchar_t* format,
                                 ...) = 0;
    virtual bool IsLevelEnabled(DWORD level) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;
};
