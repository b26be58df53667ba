#include "connectivity/proxy_settings.h"

#include "connectivity/host_resolution.h"
#include "connectivity/platform_net.h"
#include "connectivity/proxy_text.h"
#include "platform/registry/flat_reg_key.h"

#include <cstring>
#include <functional>
#include <memory>
#include <new>

namespace {

constexpr char kProductProxyKey[] = "SOFTWARE\\Norvane\\QSR\\Update\\WinHTTP";
constexpr char kProductProxyValue[] = "ProxyServerList";
constexpr char kProductAutoConfigValue[] = "AutoConfigUrl";
constexpr char kUserInternetSettingsKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
constexpr char kUserAutoConfigValue[] = "AutoConfigURL";
constexpr DWORD kProductProxyTextSize = 260;
constexpr uint16_t kDefaultProxyPort = 80;

// INTERNET_PROXY_INFO as InternetQueryOptionA fills it: narrow texts,
// whatever the build's character type.
struct NarrowProxyInfo {
    DWORD accessType;
    const char* proxy;
    const char* proxyBypass;
};
static_assert(sizeof(NarrowProxyInfo) == sizeof(INTERNET_PROXY_INFO));

// What both proxy sources check first: outputs present and zeroed, module
// ready for socket calls.
bool PrepareProxyOutputs(uint32_t* address, uint16_t* port) {
    if (address == nullptr || port == nullptr) return false;
    *address = 0;
    *port = 0;
    return connectivity::ThePlatformNet().RequireSocketFunctions() == ERROR_SUCCESS;
}

// The text at `text` when it lies inside [begin, end): up to its terminator
// or the end of the buffer, whichever comes first. Empty otherwise.
std::string_view TextInside(const char* text, const BYTE* begin, const BYTE* end) {
    const auto at = reinterpret_cast<const BYTE*>(text);
    if (text == nullptr || std::less<const BYTE*>()(at, begin) || !std::less<const BYTE*>()(at, end)) return {};
    return std::string_view(text, strnlen(text, static_cast<size_t>(end - at)));
}

// A size the registry reports for a value that holds more than its
// terminating zero.
constexpr DWORD kSetTextMinimumSize = 2;

DWORD QueryValueSize(HKEY root, const char* keyPath, const char* valueName, DWORD& size) {
    Plinth::FlatRegKey key;
    key.Open(root, keyPath, KEY_QUERY_VALUE);
    size = 0;
    const DWORD result = key.QueryValue(valueName, nullptr, nullptr, &size, 0, false);
    if (result != ERROR_SUCCESS) size = 0;
    return result;
}

}  // namespace

namespace connectivity::detail {

void ResolveProxyText(std::string_view text, uint32_t& address, uint16_t& port) {
    const ProxyTextParts parts = SplitProxyText(text);
    address = ThePlatformNet().Slots().inet_addr(parts.host.c_str());
    if (address == INADDR_NONE) {
        // Not a dotted address: a host name.
        address = 0;
        (void)ResolveHostAddress(parts.host.c_str(), &address);
    }
    port = parts.port != 0 ? parts.port : kDefaultProxyPort;
}

}  // namespace connectivity::detail

bool GetSystemProxy(uint32_t* address, uint16_t* port) {
    if (!PrepareProxyOutputs(address, port)) return false;
    const auto queryOption = connectivity::ThePlatformNet().Calls().InternetQueryOptionA;
    DWORD size = 0;
    if (queryOption(nullptr, INTERNET_OPTION_PROXY, nullptr, &size) ||
        ::GetLastError() != ERROR_INSUFFICIENT_BUFFER)
        return false;
    // One byte more than asked for, always zero: whatever WinINet writes, the
    // text ends inside the buffer.
    const DWORD allocated = size;
    std::unique_ptr<BYTE[]> buffer(new (std::nothrow) BYTE[static_cast<size_t>(size) + 1]());
    if (!buffer) return false;
    if (!queryOption(nullptr, INTERNET_OPTION_PROXY, buffer.get(), &size) || size < sizeof(NarrowProxyInfo) ||
        allocated < sizeof(NarrowProxyInfo))
        return false;
    NarrowProxyInfo info{};
    std::memcpy(&info, buffer.get(), sizeof(info));
    if (info.accessType != INTERNET_OPEN_TYPE_PROXY) return false;
    const std::string_view text = TextInside(info.proxy, buffer.get(), buffer.get() + allocated);
    if (text.empty()) return false;
    connectivity::detail::ResolveProxyText(text, *address, *port);
    return *address != 0;
}

bool GetProductProxy(uint32_t* address, uint16_t* port) {
    if (!PrepareProxyOutputs(address, port)) return false;
    Plinth::FlatRegKey key;
    key.Open(HKEY_LOCAL_MACHINE, kProductProxyKey, KEY_READ);
    char text[kProductProxyTextSize] = {};
    DWORD size = kProductProxyTextSize;
    DWORD type = REG_NONE;
    if (key.QueryValue(kProductProxyValue, &type, text, &size, 0, false) != ERROR_SUCCESS || size == 0) return false;
    // The stored text need not end with a zero; it is cut at the buffer.
    const std::string_view value(text, strnlen(text, size < kProductProxyTextSize ? size : kProductProxyTextSize));
    if (value.empty()) return false;
    connectivity::detail::ResolveProxyText(value, *address, *port);
    return *address != 0;
}

bool IsAutoProxyConfigured() {
    DWORD size = 0;
    // The product's own setting, even an empty one, overrides the user's.
    if (QueryValueSize(HKEY_LOCAL_MACHINE, kProductProxyKey, kProductAutoConfigValue, size) != ERROR_SUCCESS)
        (void)QueryValueSize(HKEY_CURRENT_USER, kUserInternetSettingsKey, kUserAutoConfigValue, size);
    return size >= kSetTextMinimumSize;
}
