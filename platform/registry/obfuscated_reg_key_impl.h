#pragma once
#include "platform/registry/reg_key_impl.h"

namespace Plinth {

// A registry key whose values are stored scrambled: the data together with
// its real type is kept as one binary value (see detail::ScrambleKeyValue),
// under the value name in the thread's 8-bit code page. Text values (REG_SZ,
// REG_MULTI_SZ) are kept as UTF-8 inside the scrambled data. Every typed
// accessor works unchanged, because it reaches storage only through the raw
// read and write replaced here.
class CObfuscatedRegKeyImpl : public internal::CRegKeyImpl {
public:
    CObfuscatedRegKeyImpl() noexcept = default;
    ~CObfuscatedRegKeyImpl() override;

    // ERROR_INVALID_DATA (13) for a stored value that is not binary or not an intact scrambled
    // value; ERROR_NO_UNICODE_TRANSLATION (1113) for a name the code page cannot hold; otherwise as the
    // plain raw read (234 with the needed size when `data` is too small).
    [[nodiscard]] DWORD QueryValue(const wchar_t* name, DWORD* type, void* data, DWORD* size) override;
    // ERROR_INVALID_PARAMETER (87) for missing data, size 0, or text of an odd byte count; ERROR_NO_UNICODE_TRANSLATION
    // (1113) for a name the code page cannot hold or text that is not valid UTF-16.
    [[nodiscard]] DWORD SetValue(const wchar_t* name, DWORD type, const void* data, DWORD size) override;
};

}  // namespace Plinth
