/*
 * Handles the status command: finds the folder holding the running executable, reads the next
 * run's plan from that folder, and returns the plan as text or JSON.
 */
#include "instructl/commands.h"

#include "instructl/next_run.h"
#include "platform/module_identity.h"

namespace instructl {

Outcome RunStatus(const Command& command) {
    // Installed beside the program: the tool's folder is the program's.
    const std::wstring image = Plinth::GetModuleFileNameString(nullptr);
    const size_t slash = image.rfind(L'\\');
    if (slash == std::wstring::npos) return Outcome::Win32Failure(L"cannot find the tool's own folder", ERROR_PATH_NOT_FOUND);
    const StatusReport report = ReadNextRun(image.substr(0, slash + 1));
    return Outcome::Success(command.json ? FormatStatusJson(report) : FormatStatusText(report));
}

}  // namespace instructl
