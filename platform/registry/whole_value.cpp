#include "platform/registry/whole_value.h"

namespace Plinth::detail {

namespace {

// Most stored values fit at the first read, which spares a size query.
constexpr DWORD kFirstReadSize = 500;
constexpr int kGrowAttempts = 4;

}  // namespace

NarrowQueryValueFn& NarrowQueryValue() noexcept {
    static NarrowQueryValueFn query = &::RegQueryValueExA;
    return query;
}

DWORD ReadWholeValue(HKEY key, const char* name, DWORD& type, std::vector<BYTE>& data) {
    data.resize(kFirstReadSize);
    DWORD size = kFirstReadSize;
    LSTATUS status = NarrowQueryValue()(key, name, nullptr, &type, data.data(), &size);
    // The value may grow between two calls; size then holds the new length.
    for (int attempt = 0; attempt < kGrowAttempts && status == ERROR_MORE_DATA; ++attempt) {
        data.resize(size);
        status = NarrowQueryValue()(key, name, nullptr, &type, data.data(), &size);
    }
    if (status == ERROR_SUCCESS) data.resize(size);
    return static_cast<DWORD>(status);
}

}  // namespace Plinth::detail
