#include "wsclient/read_stream_on_inet.h"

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
    DWORD got = 0;
    if (!::InternetReadFile(request_, buffer, size, &got)) {
        if (read != nullptr) *read = 0;
        return E_FAIL;
    }
    if (read != nullptr) *read = got;
    return S_OK;
}

}  // namespace registration
