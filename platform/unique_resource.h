#pragma once
#include "platform/win32.h"

#include <utility>

namespace Plinth {

// Sole owner of one operating-system resource. Traits name the handle type,
// the value that means "none" and the function that releases it. Move-only.
template <typename Traits>
class UniqueResource {
public:
    using Type = typename Traits::Type;

    UniqueResource() noexcept : value_(Traits::None()) {}
    explicit UniqueResource(Type value) noexcept : value_(value) {}
    ~UniqueResource() { Close(); }

    UniqueResource(UniqueResource&& other) noexcept : value_(other.Release()) {}
    UniqueResource& operator=(UniqueResource&& other) noexcept {
        if (this != &other) Reset(other.Release());
        return *this;
    }
    UniqueResource(const UniqueResource&) = delete;
    UniqueResource& operator=(const UniqueResource&) = delete;

    [[nodiscard]] Type Get() const noexcept { return value_; }
    [[nodiscard]] bool IsValid() const noexcept { return value_ != Traits::None(); }
    explicit operator bool() const noexcept { return IsValid(); }

    // Gives up ownership without releasing.
    [[nodiscard]] Type Release() noexcept { return std::exchange(value_, Traits::None()); }

    void Reset(Type value = Traits::None()) noexcept {
        if (value_ != value) {
            Close();
            value_ = value;
        }
    }

    // For APIs that return the resource through an out parameter.
    [[nodiscard]] Type* Receive() noexcept {
        Reset();
        return &value_;
    }

private:
    void Close() noexcept {
        if (IsValid()) {
            // Releasing must not clobber the error code the caller is about to read.
            const DWORD saved = ::GetLastError();
            Traits::Close(value_);
            ::SetLastError(saved);
        }
    }

    Type value_;
};

namespace detail {
struct KeyTraits {
    using Type = HKEY;
    static Type None() noexcept { return nullptr; }
    static void Close(Type key) noexcept { ::RegCloseKey(key); }
};
struct KernelHandleTraits {
    using Type = HANDLE;
    static Type None() noexcept { return nullptr; }
    static void Close(Type handle) noexcept { ::CloseHandle(handle); }
};
struct FileHandleTraits {
    using Type = HANDLE;
    static Type None() noexcept { return INVALID_HANDLE_VALUE; }
    static void Close(Type handle) noexcept { ::CloseHandle(handle); }
};
struct FindTraits {
    using Type = HANDLE;
    static Type None() noexcept { return INVALID_HANDLE_VALUE; }
    static void Close(Type find) noexcept { ::FindClose(find); }
};
struct ModuleTraits {
    using Type = HMODULE;
    static Type None() noexcept { return nullptr; }
    static void Close(Type module) noexcept { ::FreeLibrary(module); }
};
}  // namespace detail

using UniqueKey = UniqueResource<detail::KeyTraits>;
// Events, mutexes, processes, threads: every kernel object whose "none" is null.
using UniqueHandle = UniqueResource<detail::KernelHandleTraits>;
using UniqueFile = UniqueResource<detail::FileHandleTraits>;
using UniqueModule = UniqueResource<detail::ModuleTraits>;
// A FindFirstFileW search.
using UniqueFind = UniqueResource<detail::FindTraits>;

}  // namespace Plinth
