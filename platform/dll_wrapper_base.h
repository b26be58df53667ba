#pragma once
#include "platform/last_error.h"
#include "platform/library_loader.h"

namespace Plinth {

// Holds one library loaded by absolute path and binds its entry points by
// name. A library that exports "DllAddRef" / "DllRelease" has the first
// called after loading and the second before it is freed.
class CDllWrapperBase {
public:
    CDllWrapperBase() noexcept = default;
    virtual ~CDllWrapperBase();
    CDllWrapperBase(const CDllWrapperBase&) = delete;
    CDllWrapperBase& operator=(const CDllWrapperBase&) = delete;

    [[nodiscard]] HMODULE Module() const noexcept { return module_.Get(); }

protected:
    // Loads `path` when no library is held yet (one already held is kept).
    // 0, or the system error (87 for a path that is not absolute).
    [[nodiscard]] DWORD LoadAbsolute(const wchar_t* path);

    // Binds export `name` into `entry`; 0, or the system error with `entry`
    // null (the error of GetProcAddress; ERROR_INVALID_HANDLE (6) when no library is held).
    template <typename Function>
    [[nodiscard]] DWORD Bind(Function& entry, const char* name) const {
        entry = nullptr;
        if (!module_) return ERROR_INVALID_HANDLE;
        entry = GetEntryPoint<Function>(module_.Get(), name);
        return entry ? ERROR_SUCCESS : LastErrorOr(ERROR_PROC_NOT_FOUND);
    }

private:
    UniqueModule module_;
};

}  // namespace Plinth
