#pragma once
// Who may do what below the log root. The scheduled task runs the program
// as whichever member of Users is signed in, so every account's run must be
// able to append to, start and rotate the log files another account's run
// made; none of them may change what every file log reads.
//
//   the root itself   Administrators and SYSTEM: full control; Users: read,
//                     and create folders (a run remakes a log folder that was
//                     deleted), but no files: the common log.ini is not
//                     theirs to create
//   everything below  inherited: Users may modify (create, read, write,
//                     append, rename and delete files and folders); the
//                     owner of a file or folder gets exactly that as well
//                     (OWNER RIGHTS), not the right to change its access
//                     list, so one account's run cannot lock the others out
//                     of a log it started
//   the root's log.ini  its own, protected list: Users may only read it
//                     (it switches off, resizes or floods every file log)
// Rotation needs none of the common log.ini: LastLogIdx lives in each log's
// own log.ini, inside its folder.
#include "platform/swappable_calls.h"
#include "platform/win32.h"

#include <aclapi.h>

#include <string>

namespace instructl {

// Security descriptors in SDDL: owner Administrators, protected DACL.
inline constexpr wchar_t kLogRootSddl[] =
    L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;;0x1200ad;;;BU)(A;OICIIO;0x1301bf;;;BU)(A;OICIIO;0x1301bf;;;OW)";
inline constexpr wchar_t kCommonLogIniSddl[] = L"O:BAD:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;FR;;;BU)";

// Sets the owner and the protected DACL of `sddl` on the file or folder at
// `path`, through a handle that does not follow a reparse point; a reparse
// point or a file with more than one name is refused with
// ERROR_CANT_ACCESS_FILE (1920), since its access list is another object's.
// Returns 0 or the failing call's code.
[[nodiscard]] DWORD ApplySecurity(const std::wstring& path, const wchar_t* sddl);

// Creates the log root (`root`, with its trailing backslash) where missing
// and gives it, and the common log.ini when there is one, their access
// lists. A level of the root's path that is a reparse point is refused with
// ERROR_CANT_ACCESS_FILE (1920). `failedStep` names what failed.
[[nodiscard]] DWORD PrepareLogRoot(const std::wstring& root, std::wstring& failedStep);

namespace detail {
// The call that sets an access list. Wine keeps no access list of a file
// (it answers one made from the Unix mode), so tests replace it to see what
// is set.
struct LogRootSecurityCalls {
    decltype(&::SetSecurityInfo) setSecurityInfo = &::SetSecurityInfo;
};
// The table in force (Active()): the system's, unless a test replaced it.
[[nodiscard]] Plinth::SwappableCalls<LogRootSecurityCalls>& SwappableLogRootSecurityCalls() noexcept;
}  // namespace detail

}  // namespace instructl
