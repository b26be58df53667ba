#pragma once
// "log-root prepare": makes the log root and gives it the access list of
// log_root_access.h, so that every member of Users can keep the file logs
// below it. The package runs it as LocalSystem; an administrator can repeat
// it (it changes nothing that is already so).
#include "instructl/command_line.h"

#include <string>
#include <vector>

namespace instructl {

// The arguments after "log-root".
[[nodiscard]] ParsedCommandLine ParseLogRootArguments(const std::vector<std::wstring>& args);

}  // namespace instructl
