/*
 * Sends each command kind to the function that runs it and returns that function's Outcome
 * unchanged.
 */
#include "instructl/commands.h"

namespace instructl {

Outcome RunCommand(const Command& command) {
    switch (command.kind) {
        // Help does no work beyond returning the usage text.
        case CommandKind::Help: return Outcome::Success(UsageText());
        case CommandKind::Status: return RunStatus(command);
        case CommandKind::Logging: return RunLogging(command);
        case CommandKind::LogConfig: return RunLogConfig(command);
        case CommandKind::ShowLog: return RunShowLog(command);
        case CommandKind::AssumeConnected: return RunAssumeConnected(command);
        case CommandKind::ServiceUrl: return RunServiceUrl(command);
        case CommandKind::AddEvent: return RunAddEvent(command);
        case CommandKind::Decode: return RunDecode(command);
        case CommandKind::Task: return RunTask(command);
        case CommandKind::LogRoot: return RunLogRoot(command);
        case CommandKind::Version: return RunVersion(command);
        case CommandKind::Run: return RunProgramNow(command);
        case CommandKind::Collect: return RunCollect(command);
    }
    // Reached only for a kind outside the enumerators listed above, such as one cast from an
    // integer; it is reported as bad input and exits with 2.
    return Outcome::BadInput(L"unknown command");
}

}  // namespace instructl
