#include "logging/library_log.h"
#include "platform/win32.h"

// Nothing is done under the loader lock but releasing the library's file
// log at process detach; the log is made at the first record. The library
// works without a log.
BOOL WINAPI DllMain(HINSTANCE /*instance*/, DWORD reason, LPVOID /*reserved*/) {
    NvInstruLog::OnLibraryEntryNotification(reason);
    return TRUE;
}
