#pragma once
// Which log folders the tool writes a log.ini into, and the paths it uses
// there. Pure: whether a log exists on disk is asked elsewhere.
#include "instructl/log_settings.h"

#include <string>

namespace instructl {

// The library's log in the program's process (the library names its log
// after the executable that loaded it).
inline constexpr wchar_t kLibraryLogFolder[] = L"NvInstru\\NvLMInstru";

// True for the logs the suite writes, whether or not they have written yet:
// the program's own (kProgramLogFolder), the library's (kLibraryLogFolder)
// and the common log.ini. Letter case is ignored, as the file system does.
[[nodiscard]] bool IsSuiteLog(const LogFolder& log);

// The name of the temporary copy of log.ini that a change is written into
// before it replaces the file: "ini", four hexadecimal digits of `number`,
// ".tmp"; always kTemporaryIniNameLength characters.
inline constexpr size_t kTemporaryIniNameLength = 11;
[[nodiscard]] std::wstring TemporaryIniName(unsigned number);

// Empty when the file log (and the tool) can use every path of a log named
// `logName` in `folder` (a full path without the trailing backslash), else
// why not. The log opens its files and writes log.ini through calls that
// take paths below MAX_PATH (260) characters only, and a folder is created
// only when it leaves room for an 8.3 name (248).
[[nodiscard]] std::wstring LogPathRefusal(const std::wstring& folder, const std::wstring& logName);

}  // namespace instructl
