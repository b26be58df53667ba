#include "platform/dll_wrapper_base.h"

#include "platform/rt_mui_exports.h"

namespace Plinth {

CDllWrapperBase::~CDllWrapperBase() {
    if (!module_) return;
    if (const auto release = GetEntryPoint<decltype(&::DllRelease)>(module_.Get(), "DllRelease")) release();
}

DWORD CDllWrapperBase::LoadAbsolute(const wchar_t* path) {
    if (module_) return ERROR_SUCCESS;
    module_ = LoadLibraryAbsolute(path, 0);
    if (!module_) return LastErrorOr(ERROR_MOD_NOT_FOUND);
    // The lookup of an optional export must not leave its own "not found"
    // behind as the outcome of the load.
    const DWORD saved = ::GetLastError();
    if (const auto addRef = GetEntryPoint<decltype(&::DllAddRef)>(module_.Get(), "DllAddRef")) addRef();
    ::SetLastError(saved);
    return ERROR_SUCCESS;
}

}  // namespace Plinth
