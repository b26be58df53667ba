#pragma once
// Chooses and makes the program's back end: the file log when forced or when
// HKLM\SOFTWARE\Norvane\Logging "Logging Mechanism" is 1, else the ETW log.
#include "logging/logging_if.h"

namespace ETWLogging {

class CLogBuilderIf {
public:
    virtual ~CLogBuilderIf() = default;
    // True when a logger was made and stored in `out` (which must be null).
    virtual bool Build(const wchar_t* group, HMODULE module, const wchar_t* host, int forceFileLog,
                       CLoggingIf*& out) = 0;
};

class CLogBuilderIf_ex : public CLogBuilderIf {
public:
    virtual bool BuildEx(const wchar_t* etwGroup, const wchar_t* group, HMODULE module, const wchar_t* host,
                         int forceFileLog, CLoggingIf*& out) = 0;
};

// Where the choice is stored, in the scrambled form of CObfuscatedRegKey.
inline constexpr wchar_t kLoggingKey[] = L"SOFTWARE\\Norvane\\Logging";
inline constexpr wchar_t kLoggingMechanismValue[] = L"Logging Mechanism";
inline constexpr DWORD kFileLoggingMechanism = 1;  // any other value: ETW

enum class LogMechanism { File, Etw };

class CDefaultLogBuilder : public CLogBuilderIf_ex {
public:
    bool Build(const wchar_t* group, HMODULE module, const wchar_t* host, int forceFileLog,
               CLoggingIf*& out) override;
    bool BuildEx(const wchar_t* etwGroup, const wchar_t* group, HMODULE module, const wchar_t* host,
                 int forceFileLog, CLoggingIf*& out) override;

    // The choice alone (reads the registry unless forced).
    [[nodiscard]] static LogMechanism ChooseMechanism(int forceFileLog);

    // The process-wide instance, made on first need.
    static CDefaultLogBuilder& Instance();
};

}  // namespace ETWLogging
