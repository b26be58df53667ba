#include "instructl/commands.h"

#include "logging/log_builder.h"
#include "platform/registry/reg_key.h"

namespace instructl {

namespace {
// Any value but 1 selects ETW; 0 is the one the suite writes.
constexpr DWORD kEtwLoggingMechanism = 0;
}  // namespace

Outcome RunLogging(const Command& command) {
    const std::wstring where = std::wstring(L"HKLM\\") + ETWLogging::kLoggingKey + L" \"" +
                               ETWLogging::kLoggingMechanismValue + L"\"";
    Plinth::CObfuscatedRegKey key;
    DWORD result = key.Create(HKEY_LOCAL_MACHINE, ETWLogging::kLoggingKey, nullptr, REG_OPTION_NON_VOLATILE,
                              KEY_QUERY_VALUE | KEY_SET_VALUE);
    if (result != ERROR_SUCCESS) return Outcome::Win32Failure(L"cannot open " + where, result);
    const DWORD mechanism = command.fileLog ? ETWLogging::kFileLoggingMechanism : kEtwLoggingMechanism;
    result = key.SetDWORDValue(ETWLogging::kLoggingMechanismValue, mechanism);
    if (result != ERROR_SUCCESS) return Outcome::Win32Failure(L"cannot write " + where, result);

    // Confirmed through the program's own choice, so that what is printed is
    // what the next run does.
    const bool fileLog = ETWLogging::CDefaultLogBuilder::ChooseMechanism(0) == ETWLogging::LogMechanism::File;
    return Outcome::Success(std::wstring(ETWLogging::kLoggingMechanismValue) + L" = " + std::to_wstring(mechanism) +
                            (fileLog ? L": the program logs to its rotating files\n" : L": the program logs to ETW\n"));
}

}  // namespace instructl
