#pragma once
// Reads what the program's next run would do, through the program's own
// readers and decisions, without changing anything: no key is written or
// deleted, no library of the suite is loaded, the network is not asked and
// nothing is logged (the process must have no logger: UseNoProcessLogger).
#include "instructl/status_report.h"

namespace instructl {

// `programFolder` holds NvLMInstru.exe (the tool's own folder when installed
// beside it), ending with a backslash: the utility library is looked for
// there first, and the program's signature sets the trust check's policy.
// Where the program would load NvUtil.dll from, and the trust check's verdict.
// The ETW provider the program registers, "{...}"; empty when the ETW
// configuration is incomplete.
[[nodiscard]] std::wstring ReadEtwProvider();

[[nodiscard]] CheckedModule LocateNvUtil(const std::wstring& programFolder);

[[nodiscard]] StatusReport ReadNextRun(const std::wstring& programFolder);

}  // namespace instructl
