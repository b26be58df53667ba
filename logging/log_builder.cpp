/*
 * Picks the program's back end, makes it, initializes it and hands it out with AddRef called. The
 * file log is used when forced or when the registry value equals kFileLoggingMechanism; otherwise
 * the ETW log is used. Build is BuildEx with no ETW group. Back ends that offer the extended
 * interface get InitializeEx before falling back to Initialize.
 */
#include "logging/log_builder.h"

#include "logging/etw_logging.h"
#include "logging/file_logging.h"
#include "platform/registry/reg_key.h"

#include <memory>

namespace ETWLogging {

CDefaultLogBuilder& CDefaultLogBuilder::Instance() {
    static CDefaultLogBuilder builder;
    return builder;
}

// Only a forceFileLog of exactly 1 forces the file log; 2, for example, still leaves the choice to
// the registry. A key that cannot be opened, or a value that cannot be read (taken as 0), gives
// ETW.
LogMechanism CDefaultLogBuilder::ChooseMechanism(int forceFileLog) {
    if (forceFileLog == 1) return LogMechanism::File;
    Plinth::CObfuscatedRegKey key;
    if (key.Open(HKEY_LOCAL_MACHINE, kLoggingKey, KEY_READ) != ERROR_SUCCESS) return LogMechanism::Etw;
    DWORD mechanism = 0;
    if (key.QueryDWORDValue(kLoggingMechanismValue, mechanism) != ERROR_SUCCESS) mechanism = 0;
    return mechanism == kFileLoggingMechanism ? LogMechanism::File : LogMechanism::Etw;
}

bool CDefaultLogBuilder::Build(const wchar_t* group, HMODULE module, const wchar_t* host, int forceFileLog,
                               CLoggingIf*& out) {
    return BuildEx(nullptr, group, module, host, forceFileLog, out);
}

bool CDefaultLogBuilder::BuildEx(const wchar_t* etwGroup, const wchar_t* group, HMODULE module,
                                 const wchar_t* host, int forceFileLog, CLoggingIf*& out) {
    // A filled `out` is refused, and so is a group or host given as an empty string; a null group
    // or host is passed on to the back end.
    if (out != nullptr || (group != nullptr && *group == L'\0') || (host != nullptr && *host == L'\0')) {
        return false;
    }
    std::unique_ptr<CLoggingIf> logger;
    if (ChooseMechanism(forceFileLog) == LogMechanism::File) {
        logger = std::make_unique<CLogging>();
    } else {
        logger = std::make_unique<CETWLogging>();
    }
    DWORD result = ERROR_INVALID_FUNCTION;
    // A back end without CLoggingIf_ex, or one whose InitializeEx fails, gets a second try with
    // plain Initialize.
    if (auto* extended = dynamic_cast<CLoggingIf_ex*>(logger.get())) {
        result = extended->InitializeEx(etwGroup, group, module, host, nullptr);
    }
    if (result != ERROR_SUCCESS) result = logger->Initialize(group, module, host);
    if (result != ERROR_SUCCESS) return false;
    // On every failure path the unique_ptr deletes the logger; only an initialized one is released
    // into `out`.
    out = logger.release();
    out->AddRef();
    return true;
}

}  // namespace ETWLogging
