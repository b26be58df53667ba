#include "logging/library_log.h"
#include "platform/win32.h"

// The library's file log is made at the first notification and kept for the
// later ones (a log per notification would leak one per thread start and
// end); process detach releases it. The library works without a log.
BOOL WINAPI DllMain(HINSTANCE /*instance*/, DWORD reason, LPVOID /*reserved*/) {
    NvInstruLog::OnLibraryEntryNotification(reason);
    return TRUE;
}
