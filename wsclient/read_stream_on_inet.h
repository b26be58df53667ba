#pragma once
// The response body as a COM stream for the XML reader. The body has been
// read from the request handle (bounded in time and size) before the parse
// starts; the stream hands those bytes on and then reports what ended the
// read. Embedded in the transport: AddRef and Release do not count and never
// free.
#include "platform/win32.h"

#include <objidl.h>

#include <string>

namespace registration {

class CReadStreamOnInet : public IStream {
public:
    // `body` must outlive the binding. `failAtEnd`: the read from WinINet
    // failed after these bytes, so the end of them is a failure, not the end
    // of the body. Null unbinds.
    void Bind(const std::string* body, bool failAtEnd = false) noexcept {
        body_ = body;
        failAtEnd_ = failAtEnd;
        offset_ = 0;
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }

    // S_OK with the bytes read (0 at the end of the body); E_FAIL when no body
    // is bound or the read from WinINet failed at this point.
    HRESULT STDMETHODCALLTYPE Read(void* buffer, ULONG size, ULONG* read) override;
    HRESULT STDMETHODCALLTYPE Write(const void*, ULONG, ULONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER, DWORD, ULARGE_INTEGER*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Commit(DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Revert() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Stat(STATSTG*, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Clone(IStream**) override { return E_NOTIMPL; }

private:
    const std::string* body_ = nullptr;
    bool failAtEnd_ = false;
    std::size_t offset_ = 0;
};

}  // namespace registration
