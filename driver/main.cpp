#include "platform/win32.h"

// The instrumentation pass is wired in here as the driver grows; the program
// already carries its identity and links only system libraries.
int wmain(int /*argc*/, wchar_t* /*argv*/[]) {
    return 0;
}
