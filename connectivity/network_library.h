#pragma once
#include "platform/unique_resource.h"

// Loads the library `name` (a bare file name) with LoadLibraryA while the
// program's own folder is the current directory, then restores the current
// directory. 87 for a missing or empty name, the system code when the
// program's path is unknown, otherwise 0: a library that does not load is
// not an error here, `module` is then empty.
[[nodiscard]] DWORD LoadNetworkLibrary(const char* name, Plinth::UniqueModule& module);
