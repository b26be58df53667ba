#pragma once
// The records whose level is as much a part of them as their text: the
// program's entry, pass, event readers and launch. A record that keeps its
// text at another level passes or drops out under a log.ini threshold that
// support staff set, so every whole run checks the levels of all such
// records it wrote.
#include "tests/runs/program_log.h"

#include <string>
#include <vector>

namespace nvrun {

// The fixed records' texts that whole runs look for. A "Beginning" is the
// fixed start of a record whose value follows.
namespace records {
inline constexpr wchar_t kInsecureLoading[] =
    L"Failed to Initialize Secure DLL Loading, KB2533623 might not be installed, continue.";
inline constexpr wchar_t kStart[] = L"OOBE v3 Instrumentation - START -------------------------------------";
inline constexpr wchar_t kAnotherInstance[] = L"Another instance running";
inline constexpr wchar_t kEnd[] = L"OOBE v3 Instrumentation - End  -------------------------------------";
inline constexpr wchar_t kException[] = L"Exception in Instrumentation";
inline constexpr wchar_t kCalling[] = L"Calling Instrumentation WS API";
inline constexpr wchar_t kNoData[] = L"Calling Instrumentation WS API - No Instrumentation data to be sent. Exiting";
inline constexpr wchar_t kUnderGuidBeginning[] = L"sEventCodesUnderGuid-- ";
inline constexpr wchar_t kSuccess[] = L"Calling Instrumentation WS API - Success";
inline constexpr wchar_t kFailedBeginning[] = L"Calling Instrumentation WS API - failed. Error code";
inline constexpr wchar_t kNoInternet[] =
    L"IsInetPresent: internet not available. Retry in the next attempt when run thru task scheduler.";
inline constexpr wchar_t kBeforeLaunch[] = L"before InvokeNewInstruStartupDLL";
inline constexpr wchar_t kGuidNotDeletedBeginning[] = L"Guid not deleted ";
inline constexpr wchar_t kReset[] = L"Calling Registry reset after successful instrumentation";
}  // namespace records

// Fails the running test for every record of `records` whose text is one of
// the fixed records (the whole text, or its fixed beginning where the rest
// is a value) and whose level name is another; returns how many of the
// records were fixed ones.
size_t ExpectFixedLevels(const std::vector<LogLine>& records);

}  // namespace nvrun
