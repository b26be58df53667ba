#pragma once
// The request buffer behind the transport: the request writer appends bytes.
#include "platform/win32.h"

#include <new>
#include <string>

namespace registration {

class CWriteStreamOnCString {
public:
    // Appends `size` bytes; E_OUTOFMEMORY (buffer unchanged) when it cannot grow.
    [[nodiscard]] HRESULT WriteStream(const char* data, std::size_t size) noexcept {
        try {
            buffer_.append(data, size);
            return S_OK;
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
    }
    void Cleanup() noexcept { buffer_.clear(); }
    [[nodiscard]] const std::string& Buffer() const noexcept { return buffer_; }

private:
    std::string buffer_;
};

}  // namespace registration
