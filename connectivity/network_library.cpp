/*
 * Loads a network library by bare name while the program's own folder is the current directory, so
 * LoadLibraryA's search can find it there. The previous current directory is restored afterwards.
 */
#include "connectivity/network_library.h"

#include "platform/last_error.h"

#include <string>

DWORD LoadNetworkLibrary(const char* name, Plinth::UniqueModule& module) {
    if (name == nullptr || *name == '\0') return ERROR_INVALID_PARAMETER;

    char program[MAX_PATH] = {};
    const DWORD length = ::GetModuleFileNameA(nullptr, program, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return Plinth::LastErrorOr(ERROR_INSUFFICIENT_BUFFER);
    std::string directory(program, length);
    const size_t separator = directory.rfind('\\');
    // The folder is the path up to the last backslash; a path with none gives an empty folder.
    directory.resize(separator == std::string::npos ? 0 : separator);

    // Any failure here only means the current directory is not restored.
    std::string previous;
    const DWORD needed = ::GetCurrentDirectoryA(0, nullptr);
    if (needed > 0) {
        previous.resize(needed);
        const DWORD read = ::GetCurrentDirectoryA(needed, previous.data());
        previous.resize(read > 0 && read < needed ? read : 0);
    }

    ::SetCurrentDirectoryA(directory.c_str());
    module.Reset(::LoadLibraryA(name));
    // The load's error is saved and set again after the directory is restored, so a caller left
    // with an empty module still sees why the load failed.
    const DWORD loadError = ::GetLastError();
    if (!previous.empty()) ::SetCurrentDirectoryA(previous.c_str());
    ::SetLastError(loadError);
    return ERROR_SUCCESS;
}
