#pragma once
// The module's two named events: created so that every account may open
// them, and held a second time for the life of the process.
#include "platform/unique_resource.h"

#include <mutex>

namespace connectivity {

// Creates the manual-reset, non-signalled event `name` with `createEvent`
// into `event` and replaces its DACL with a null one. A null handle with
// ERROR_ALREADY_EXISTS (183) is accepted (0, `event` empty); any other
// failure returns its system code.
[[nodiscard]] DWORD CreateSharedEvent(decltype(&::CreateEventA) createEvent, const char* name,
                                      Plinth::UniqueHandle& event);

// Replaces the DACL of kernel object `object` with a null one through
// SetSecurityInfo, taken by name from advapi32. 87 without a handle.
[[nodiscard]] DWORD SetNullDacl(HANDLE object);

// A second handle on the linger event; open while it holds one.
class LingerHolder {
public:
    // 11002 when already open; else OpenEventA with EVENT_MODIFY_STATE, 0 or
    // the system code.
    [[nodiscard]] DWORD Open(const char* name);
    // 11001 when not open; else closes the handle.
    [[nodiscard]] DWORD Close();
    [[nodiscard]] bool IsOpen();

private:
    std::mutex lock_;
    Plinth::UniqueHandle handle_;
};

// A second handle on the per-process exit event.
class ExitHolder {
public:
    // Opens `name` with EVENT_MODIFY_STATE unless a handle is held already;
    // 0 or the system code.
    [[nodiscard]] DWORD Open(const char* name);
    void Close();
    [[nodiscard]] bool IsOpen();

private:
    std::mutex lock_;
    Plinth::UniqueHandle handle_;
};

}  // namespace connectivity
