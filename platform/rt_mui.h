#pragma once
#include "platform/dll_wrapper_base.h"
#include "platform/rt_mui_exports.h"

// The product's localisation library, asked for the locale id the user
// interface is mapped to.
class RtMuiDllInterface : public Plinth::CDllWrapperBase {
public:
    // 1033 (US English) unless the library is loaded with every export bound.
    [[nodiscard]] virtual LCID MappedLocale() const = 0;
};

// Loads %CommonProgramFiles%\Norvane\Platform\NvRtMui.dll on construction
// and binds its fourteen exports; the library is released on destruction.
class RtMuiImpl : public RtMuiDllInterface {
public:
    static constexpr LCID kFallbackLocale = 1033;

    RtMuiImpl();
    ~RtMuiImpl() override = default;

    [[nodiscard]] LCID MappedLocale() const override;
    // The same answer under the name the rest of the suite asks with.
    [[nodiscard]] LCID GetMappedLocale() const { return MappedLocale(); }
    // 0 when the library is loaded and every export bound; otherwise the
    // system error that stopped it (203 without the environment variable,
    // ERROR_INSUFFICIENT_BUFFER (122) for one longer than 260 characters, ERROR_MOD_NOT_FOUND (126) without the
    // library, ERROR_PROC_NOT_FOUND (127) for a missing export).
    [[nodiscard]] DWORD ConstructionResult() const noexcept { return result_; }

private:
    DWORD LoadAndBind();

    decltype(&::RtMUIGetMappedLocale) getMappedLocale_ = nullptr;
    decltype(&::RtMUILoadLibrary) loadLibrary_ = nullptr;
    decltype(&::RtMUILoadLibraryEx) loadLibraryEx_ = nullptr;
    decltype(&::RtMUILoadLibraryImpl) loadLibraryImpl_ = nullptr;
    decltype(&::RtMUILoadString) loadString_ = nullptr;
    decltype(&::RtMUILoadStringEx) loadStringEx_ = nullptr;
    decltype(&::RtMUIFindResource) findResource_ = nullptr;
    decltype(&::RtMUIFindResourceEx) findResourceEx_ = nullptr;
    decltype(&::RtMUILoadImage) loadImage_ = nullptr;
    decltype(&::RtMUILoadImageEx) loadImageEx_ = nullptr;
    decltype(&::RtMUILoadBitmap) loadBitmap_ = nullptr;
    decltype(&::RtMUILoadBitmapEx) loadBitmapEx_ = nullptr;
    decltype(&::RtMUILoadIcon) loadIcon_ = nullptr;
    decltype(&::RtMUILoadIconEx) loadIconEx_ = nullptr;
    DWORD result_;
};

// The process's mapped locale id, from one RtMuiImpl made on the first call
// and kept until process exit; 1033 when the library is missing or incomplete.
[[nodiscard]] LCID GetMappedLocale();
