// Stand-in for the suite's startup library: a valid DLL that the UI
// container stand-in is told to load; it does nothing itself.
#include "platform/win32.h"

BOOL WINAPI DllMain(HINSTANCE, DWORD, void*) { return TRUE; }
