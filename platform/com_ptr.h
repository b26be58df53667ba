#pragma once
#include "platform/win32.h"

#include <objbase.h>
#include <oleauto.h>

#include <utility>

namespace Plinth {

// Sole owner of one reference to a COM interface. Move-only; AddRef happens
// only through an explicit Copy so that no reference is taken by accident.
template <typename T>
class ComPtr {
public:
    ComPtr() noexcept = default;
    ~ComPtr() { Reset(); }
    ComPtr(ComPtr&& other) noexcept : ptr_(std::exchange(other.ptr_, nullptr)) {}
    ComPtr& operator=(ComPtr&& other) noexcept {
        if (this != &other) {
            Reset();
            ptr_ = std::exchange(other.ptr_, nullptr);
        }
        return *this;
    }
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;

    // Takes a new reference of its own to `raw`.
    [[nodiscard]] static ComPtr Copy(T* raw) noexcept {
        ComPtr result;
        result.ptr_ = raw;
        if (raw) raw->AddRef();
        return result;
    }

    [[nodiscard]] T* Get() const noexcept { return ptr_; }
    T* operator->() const noexcept { return ptr_; }
    explicit operator bool() const noexcept { return ptr_ != nullptr; }

    void Reset() noexcept {
        if (T* old = std::exchange(ptr_, nullptr)) old->Release();
    }
    [[nodiscard]] T** Receive() noexcept {
        Reset();
        return &ptr_;
    }
    [[nodiscard]] void** ReceiveVoid() noexcept { return reinterpret_cast<void**>(Receive()); }

private:
    T* ptr_ = nullptr;
};

// Sole owner of one BSTR.
class UniqueBstr {
public:
    UniqueBstr() noexcept = default;
    explicit UniqueBstr(BSTR value) noexcept : value_(value) {}
    ~UniqueBstr() { ::SysFreeString(value_); }
    UniqueBstr(UniqueBstr&& other) noexcept : value_(std::exchange(other.value_, nullptr)) {}
    UniqueBstr& operator=(UniqueBstr&& other) noexcept {
        if (this != &other) {
            ::SysFreeString(value_);
            value_ = std::exchange(other.value_, nullptr);
        }
        return *this;
    }
    UniqueBstr(const UniqueBstr&) = delete;
    UniqueBstr& operator=(const UniqueBstr&) = delete;

    [[nodiscard]] BSTR Get() const noexcept { return value_; }
    [[nodiscard]] UINT Length() const noexcept { return ::SysStringLen(value_); }
    [[nodiscard]] BSTR* Receive() noexcept {
        ::SysFreeString(std::exchange(value_, nullptr));
        return &value_;
    }

private:
    BSTR value_ = nullptr;
};

// Pairs CoInitializeEx with CoUninitialize in one scope; uninitialises only
// when the initialisation succeeded (S_FALSE included, as COM counts it).
class ComInitScope {
public:
    explicit ComInitScope(DWORD model = COINIT_APARTMENTTHREADED) noexcept
        : hr_(::CoInitializeEx(nullptr, model)) {}
    ~ComInitScope() {
        if (SUCCEEDED(hr_)) ::CoUninitialize();
    }
    ComInitScope(const ComInitScope&) = delete;
    ComInitScope& operator=(const ComInitScope&) = delete;

    [[nodiscard]] HRESULT Result() const noexcept { return hr_; }

private:
    HRESULT hr_;
};

}  // namespace Plinth
