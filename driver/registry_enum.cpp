#include "driver/registry_enum.h"

#include "logging/log_level.h"
#include "logging/process_logger.h"
#include "platform/unique_resource.h"

#include <cstring>
#include <string_view>

namespace {

constexpr DWORD kSubKeyNameCapacity = 255;   // units, terminator included
constexpr DWORD kValueNameCapacity = 260;    // units, terminator included
constexpr DWORD kValueDataCapacity = 520;    // bytes
// Longest value name the registry stores, terminator included.
constexpr DWORD kLongestValueName = 16384;
// A value that keeps outgrowing the buffers (another writer resizing it
// while we read) is given up after this many attempts.
constexpr int kReadAttempts = 4;

constexpr wchar_t kSourceFile[] = L"registry_enum";

}  // namespace

Plinth::detail::RegistryEnumCalls& Plinth::detail::ActiveRegistryEnumCalls() {
    static RegistryEnumCalls calls;
    return calls;
}

namespace {

// A registry link among the pending events is no event of the suite's: it
// is opened as itself, so it lists no subkeys and holds no named value but
// its target's name, and what it points at is never read, sent or deleted
// (the utility library removes a link as a link).
constexpr DWORD kOpenAsItself = REG_OPTION_OPEN_LINK;
constexpr wchar_t kLinkTargetValue[] = L"SymbolicLinkValue";

bool IsLinkTarget(DWORD type, const wchar_t* name, DWORD length) {
    return type == REG_LINK && std::wstring_view(name, length) == kLinkTargetValue;
}

}  // namespace

std::vector<std::wstring> CNvRegistryEnum::GetSubKeys(const std::wstring& path) {
    std::vector<std::wstring> names;
    static_cast<void>(ReadSubKeys(path, names));
    return names;
}

DWORD CNvRegistryEnum::ReadSubKeysQuietly(const std::wstring& path, std::vector<std::wstring>& names) {
    names.clear();
    Plinth::UniqueKey key;
    const LSTATUS opened = ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), kOpenAsItself, KEY_READ, key.Receive());
    if (opened != ERROR_SUCCESS) return static_cast<DWORD>(opened);
    wchar_t name[kSubKeyNameCapacity];
    for (DWORD index = 0;; ++index) {
        DWORD length = kSubKeyNameCapacity;
        const LSTATUS read = ::RegEnumKeyExW(key.Get(), index, name, &length, nullptr, nullptr, nullptr, nullptr);
        if (read == ERROR_NO_MORE_ITEMS) return ERROR_SUCCESS;
        if (read != ERROR_SUCCESS) return static_cast<DWORD>(read);
        if (length != 0) names.emplace_back(name, length);
    }
}

DWORD CNvRegistryEnum::ReadHasNamedValuesQuietly(const std::wstring& path, bool& hasNamed) {
    hasNamed = false;
    Plinth::UniqueKey key;
    const LSTATUS opened =
        ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), kOpenAsItself, KEY_QUERY_VALUE, key.Receive());
    if (opened != ERROR_SUCCESS) return static_cast<DWORD>(opened);
    std::vector<wchar_t> name(kLongestValueName);
    for (DWORD index = 0;; ++index) {
        DWORD length = kLongestValueName;
        DWORD type = REG_NONE;
        const LSTATUS read = ::RegEnumValueW(key.Get(), index, name.data(), &length, nullptr, &type, nullptr, nullptr);
        if (read == ERROR_NO_MORE_ITEMS) return ERROR_SUCCESS;
        if (read != ERROR_SUCCESS) return static_cast<DWORD>(read);
        if (length != 0 && !IsLinkTarget(type, name.data(), length)) {
            hasNamed = true;
            return ERROR_SUCCESS;
        }
    }
}

DWORD CNvRegistryEnum::ReadSubKeys(const std::wstring& path, std::vector<std::wstring>& names) {
    ETWLogging::LogIfEnabled(ETWLogging::kLevelNormal, kSourceFile, L"CNvRegistryEnum::GetSubKeys", __LINE__, L"Enter GetSubKeys");
    names.clear();
    Plinth::UniqueKey key;
    const LSTATUS opened = ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), kOpenAsItself, KEY_READ, key.Receive());
    if (opened != ERROR_SUCCESS) {
        ETWLogging::LogIfEnabled(ETWLogging::kLevelCritical, kSourceFile, L"CNvRegistryEnum::GetSubKeys", __LINE__, L"Enter GetSubKeys - No sub keys, returning");
        return static_cast<DWORD>(opened);
    }
    DWORD count = 0;
    const LSTATUS counted = ::RegQueryInfoKeyW(key.Get(), nullptr, nullptr, nullptr, &count, nullptr, nullptr, nullptr,
                                               nullptr, nullptr, nullptr, nullptr);
    if (counted != ERROR_SUCCESS) count = 0;
    if (count == 0) {
        ETWLogging::LogIfEnabled(ETWLogging::kLevelCritical, kSourceFile, L"CNvRegistryEnum::GetSubKeys", __LINE__, L"Enter GetSubKeys - No sub keys, returning 1");
        return static_cast<DWORD>(counted);
    }
    DWORD status = ERROR_SUCCESS;
    wchar_t name[kSubKeyNameCapacity];
    for (DWORD index = 0; index < count; ++index) {
        DWORD length = kSubKeyNameCapacity;
        const LSTATUS read = ::RegEnumKeyExW(key.Get(), index, name, &length, nullptr, nullptr, nullptr, nullptr);
        if (read != ERROR_SUCCESS) {
            // Fewer keys than counted (some were deleted meanwhile) leaves
            // nothing unread; any other failure hides a key from the caller.
            if (read != ERROR_NO_MORE_ITEMS && status == ERROR_SUCCESS) status = static_cast<DWORD>(read);
            continue;
        }
        const std::wstring text(name, length);
        ETWLogging::LogIfEnabled(ETWLogging::kLevelNormal, kSourceFile, L"CNvRegistryEnum::GetSubKeys", __LINE__, L"GetSubKeys - %s", text.c_str());
        if (!text.empty()) names.push_back(text);
    }
    return status;
}

RegistryValueMap CNvRegistryEnum::GetRegistryEnum(const std::wstring& path) {
    RegistryValueMap values;
    DWORD leftOut = 0;
    static_cast<void>(ReadRegistryEnum(path, values, leftOut));
    return values;
}

DWORD CNvRegistryEnum::ReadRegistryEnum(const std::wstring& path, RegistryValueMap& values, DWORD& leftOut) {
    ETWLogging::LogIfEnabled(ETWLogging::kLevelNormal, kSourceFile, L"CNvRegistryEnum::GetRegistryEnum", __LINE__, L"Enter GetRegistryEnum");
    values.clear();
    leftOut = 0;
    Plinth::UniqueKey key;
    // Write rights are asked for although nothing is written, as the suite
    // always has: reading an event therefore needs an administrator.
    const LSTATUS opened = ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), kOpenAsItself,
                                           KEY_READ | KEY_SET_VALUE | KEY_CREATE_SUB_KEY, key.Receive());
    if (opened != ERROR_SUCCESS) {
        ETWLogging::LogIfEnabled(ETWLogging::kLevelCritical, kSourceFile, L"CNvRegistryEnum::GetRegistryEnum", __LINE__,
                      L"GetRegistryEnum - unable to open base registry key");
        return static_cast<DWORD>(opened);
    }
    const auto enumValue = Plinth::detail::ActiveRegistryEnumCalls().enumValue;
    std::vector<wchar_t> name(kValueNameCapacity);
    std::vector<BYTE> data(kValueDataCapacity);
    for (DWORD index = 0;; ++index) {
        DWORD nameLength = 0, type = 0, size = 0;
        LSTATUS status = ERROR_MORE_DATA;
        for (int attempt = 0; attempt < kReadAttempts && status == ERROR_MORE_DATA; ++attempt) {
            if (attempt > 0) {
                // RegEnumValueW answers ERROR_MORE_DATA when the name or the
                // data does not fit; what the buffers hold then is not the
                // value. Grow both to the key's largest and read it again.
                DWORD longestName = 0, largestData = 0;
                if (::RegQueryInfoKeyW(key.Get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                       nullptr, &longestName, &largestData, nullptr, nullptr) != ERROR_SUCCESS)
                    break;
                if (longestName + 1 > name.size()) name.resize(longestName + 1);
                if (largestData > data.size()) data.resize(largestData);
            }
            nameLength = static_cast<DWORD>(name.size());
            size = static_cast<DWORD>(data.size());
            status = enumValue(key.Get(), index, name.data(), &nameLength, nullptr, &type, data.data(), &size);
        }
        if (status == ERROR_NO_MORE_ITEMS) break;
        if (status != ERROR_SUCCESS) {
            // A value that cannot be read would make the list incomplete, and
            // an incomplete list must not be reported as the event.
            ETWLogging::LogIfEnabled(ETWLogging::kLevelCritical, kSourceFile, L"CNvRegistryEnum::GetRegistryEnum", __LINE__,
                          L"GetRegistryEnum - unable to read the registry values");
            values.clear();
            leftOut = 0;
            return static_cast<DWORD>(status);
        }
        if (nameLength == 0) continue;  // the default value
        if (IsLinkTarget(type, name.data(), nameLength)) continue;
        if (std::optional<std::wstring> text = ValueText(type, data.data(), size))
            values.emplace(std::wstring(name.data(), nameLength), std::move(*text));
        else
            ++leftOut;
    }
    return ERROR_SUCCESS;
}

std::wstring CNvRegistryEnum::GetValueListString(const std::wstring& path) {
    return FormatValueList(GetRegistryEnum(path));
}

std::wstring CNvRegistryEnum::FormatValueList(const RegistryValueMap& values) {
    size_t length = 0;
    for (const auto& [name, text] : values) length += name.size() + text.size() + 2;
    std::wstring list;
    list.reserve(length);
    for (const auto& [name, text] : values) {
        list += name;
        list += L'=';
        list += text;
        list += L'&';
    }
    return list;
}

std::optional<std::wstring> CNvRegistryEnum::ValueText(DWORD type, const BYTE* data, DWORD size) {
    if (type == REG_SZ) {
        // Stored text need not be terminated; never read past what was stored.
        const size_t units = size / sizeof(wchar_t);
        std::wstring text(units, L'\0');
        if (units) std::memcpy(text.data(), data, units * sizeof(wchar_t));
        text.resize(std::wcslen(text.c_str()));
        return text;
    }
    if (type == REG_DWORD) {
        // A DWORD stored with fewer than four bytes counts its missing high bytes as zero.
        DWORD value = 0;
        std::memcpy(&value, data, size < sizeof value ? size : sizeof value);
        return std::to_wstring(value);
    }
    return std::nullopt;
}
