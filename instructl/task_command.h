#pragma once
// "task install|remove|show [--xml|--json]": the scheduled task that starts
// NvLMInstru.exe (scheduled_task_definition.h says what it is).
//   install  registers it (or replaces it) for the NvLMInstru.exe beside the tool
//   remove   deletes it; no task is no failure, so an uninstall can repeat it
//   show     prints it as the Task Scheduler holds it; --xml prints the stored
//            definition instead, --json the report as JSON; no task exits 1
//            with ERROR_FILE_NOT_FOUND
#include "instructl/command_line.h"

#include <string>
#include <vector>

namespace instructl {

// The arguments after "task".
[[nodiscard]] ParsedCommandLine ParseTaskArguments(const std::vector<std::wstring>& args);

}  // namespace instructl
