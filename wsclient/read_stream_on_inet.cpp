/*
 * Serves the bound body to the XML reader in chunks, moving an offset; the one IStream base
 * answers for IUnknown, ISequentialStream and IStream.
 */
#include "wsclient/read_stream_on_inet.h"

#include <algorithm>
#include <cstring>

namespace registration {

HRESULT CReadStreamOnInet::QueryInterface(REFIID riid, void** object) {
    if (object == nullptr) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_ISequentialStream) || IsEqualIID(riid, IID_IStream)) {
        *object = static_cast<IStream*>(this);
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

HRESULT CReadStreamOnInet::Read(void* buffer, ULONG size, ULONG* read) {
    if (read != nullptr) *read = 0;
    if (body_ == nullptr) return E_FAIL;
    // Body of 10 bytes, offset 8, size 4: two bytes are copied; the next read copies none and
    // fails only when failAtEnd is set.
    const std::size_t count = std::min<std::size_t>(size, body_->size() - offset_);
    if (count == 0 && size > 0 && failAtEnd_) return E_FAIL;
    std::memcpy(buffer, body_->data() + offset_, count);
    offset_ += count;
    if (read != nullptr) *read = static_cast<ULONG>(count);
    return S_OK;
}

}  // namespace registration
