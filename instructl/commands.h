#pragma once
// The commands, one source file each. Each one checks what only the system
// can tell, makes its change or none, and answers with its Outcome.
#include "instructl/command_line.h"
#include "instructl/outcome.h"

namespace instructl {

// Runs the command of its kind.
[[nodiscard]] Outcome RunCommand(const Command& command);

[[nodiscard]] Outcome RunStatus(const Command& command);
[[nodiscard]] Outcome RunLogging(const Command& command);
[[nodiscard]] Outcome RunLogConfig(const Command& command);
[[nodiscard]] Outcome RunShowLog(const Command& command);
[[nodiscard]] Outcome RunAssumeConnected(const Command& command);
[[nodiscard]] Outcome RunServiceUrl(const Command& command);
[[nodiscard]] Outcome RunAddEvent(const Command& command);
[[nodiscard]] Outcome RunDecode(const Command& command);
[[nodiscard]] Outcome RunTask(const Command& command);
[[nodiscard]] Outcome RunLogRoot(const Command& command);
[[nodiscard]] Outcome RunVersion(const Command& command);
[[nodiscard]] Outcome RunProgramNow(const Command& command);
[[nodiscard]] Outcome RunCollect(const Command& command);

namespace detail {
// The registry write of "add-event". Tests replace it to make a write fail
// half-way, which Wine cannot be made to do.
struct AddEventCalls {
    decltype(&::RegSetValueExW) setValue = &::RegSetValueExW;
};
[[nodiscard]] AddEventCalls& ActiveAddEventCalls();
}  // namespace detail

}  // namespace instructl
