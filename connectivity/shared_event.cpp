/*
 * Creates the module's named events with a null DACL so any account can open them, and keeps one
 * extra handle on each, allowed only to signal or reset, in two holders that guard it with their
 * own mutex. LingerHolder reports a repeated open or a close of nothing as 11002 and 11001;
 * ExitHolder treats both as nothing to do.
 */
#include "connectivity/shared_event.h"

#include "connectivity/platform_net_codes.h"
#include "platform/last_error.h"
#include "platform/library_loader.h"

#include <aclapi.h>

namespace connectivity {

namespace {

// Shared by both holders: an event handle that may only be signalled or reset.
DWORD OpenModifiable(const char* name, Plinth::UniqueHandle& handle) {
    handle.Reset(::OpenEventA(EVENT_MODIFY_STATE, FALSE, name));
    return handle ? ERROR_SUCCESS : Plinth::LastErrorOr(ERROR_INVALID_HANDLE);
}

}  // namespace

DWORD SetNullDacl(HANDLE object) {
    if (object == nullptr) return ERROR_INVALID_PARAMETER;
    // advapi32 is normally loaded already; only when it is not do we load it
    // here, for this one call.
    HMODULE advapi = ::GetModuleHandleA("ADVAPI32.DLL");
    // Holds advapi32 only when this function loaded it; the handle from GetModuleHandleA is left
    // alone.
    Plinth::UniqueModule loaded;
    if (advapi == nullptr) {
        loaded = Plinth::LoadSystemLibrary(L"advapi32.dll");
        if (!loaded) return Plinth::LastErrorOr(ERROR_MOD_NOT_FOUND);
        advapi = loaded.Get();
    }
    const auto setSecurityInfo = Plinth::GetEntryPoint<decltype(&::SetSecurityInfo)>(advapi, "SetSecurityInfo");
    if (setSecurityInfo == nullptr) return Plinth::LastErrorOr(ERROR_PROC_NOT_FOUND);
    // A null DACL pointer with DACL_SECURITY_INFORMATION sets a null DACL, which grants every
    // access; SetSecurityInfo's own error code is returned.
    return setSecurityInfo(object, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, nullptr,
                           nullptr);
}

DWORD CreateSharedEvent(decltype(&::CreateEventA) createEvent, const char* name, Plinth::UniqueHandle& event) {
    event.Reset(createEvent(nullptr, TRUE, FALSE, name));
    if (!event) {
        const DWORD error = Plinth::LastErrorOr(ERROR_INVALID_HANDLE);
        // An existing event normally comes back as a valid handle with 183 set and still gets the
        // null DACL; only a null handle with 183 counts as success.
        return error == ERROR_ALREADY_EXISTS ? ERROR_SUCCESS : error;
    }
    // Every account may open the event, whichever process created it first.
    return SetNullDacl(event.Get());
}

DWORD LingerHolder::Open(const char* name) {
    std::lock_guard<std::mutex> guard(lock_);
    if (handle_) return kNetLingerHolderOpen;
    return OpenModifiable(name, handle_);
}

DWORD LingerHolder::Close() {
    std::lock_guard<std::mutex> guard(lock_);
    if (!handle_) return kNetLingerHolderClosed;
    handle_.Reset();
    return ERROR_SUCCESS;
}

bool LingerHolder::IsOpen() {
    std::lock_guard<std::mutex> guard(lock_);
    return handle_.IsValid();
}

DWORD ExitHolder::Open(const char* name) {
    std::lock_guard<std::mutex> guard(lock_);
    if (handle_) return ERROR_SUCCESS;
    return OpenModifiable(name, handle_);
}

void ExitHolder::Close() {
    std::lock_guard<std::mutex> guard(lock_);
    handle_.Reset();
}

bool ExitHolder::IsOpen() {
    std::lock_guard<std::mutex> guard(lock_);
    return handle_.IsValid();
}

}  // namespace connectivity
