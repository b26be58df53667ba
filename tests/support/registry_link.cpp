#include "tests/support/registry_link.h"

#include "platform/unique_resource.h"
#include "tests/standins/nvutil/nt_delete_key.h"
#include "tests/standins/nvutil/registry_link_key.h"

#include <gtest/gtest.h>

namespace nvtest {
namespace {

// A link names its target by the target's native (NT) path.
constexpr wchar_t kMachineNtPrefix[] = L"\\Registry\\Machine\\";

LSTATUS OpenWithoutFollowing(const std::wstring& path, REGSAM access, Plinth::UniqueKey& key) {
    return nvstandin::OpenItself(HKEY_LOCAL_MACHINE, path.c_str(), access, key);
}

}  // namespace

RegistryLink::RegistryLink(const std::wstring& path, const std::wstring& target) : path_(path) {
    Plinth::UniqueKey link;
    // Volatile: a link a crashed test left behind is gone with the registry's next start.
    LSTATUS status =
        ::RegCreateKeyExW(HKEY_LOCAL_MACHINE, path_.c_str(), 0, nullptr, REG_OPTION_CREATE_LINK | REG_OPTION_VOLATILE,
                          KEY_ALL_ACCESS | KEY_CREATE_LINK | KEY_WOW64_64KEY, nullptr, link.Receive(), nullptr);
    if (status == ERROR_SUCCESS) {
        const std::wstring ntTarget = kMachineNtPrefix + target;
        // The target's name without its terminator, as the system writes links.
        status = ::RegSetValueExW(link.Get(), nvstandin::kLinkValue, 0, REG_LINK,
                                  reinterpret_cast<const BYTE*>(ntTarget.data()),
                                  static_cast<DWORD>(ntTarget.size() * sizeof(wchar_t)));
    }
    if (status != ERROR_SUCCESS) ADD_FAILURE() << "registry link not made, error " << status;
}

RegistryLink::~RegistryLink() {
    Plinth::UniqueKey link;
    if (OpenWithoutFollowing(path_, DELETE, link) == ERROR_SUCCESS) ::NtDeleteKey(link.Get());
}

bool KeyOrLinkExists(const std::wstring& path) {
    Plinth::UniqueKey key;
    return OpenWithoutFollowing(path, KEY_QUERY_VALUE, key) == ERROR_SUCCESS;
}

bool IsRegistryLink(const std::wstring& path) {
    Plinth::UniqueKey key;
    if (OpenWithoutFollowing(path, KEY_QUERY_VALUE, key) != ERROR_SUCCESS) return false;
    return nvstandin::IsLink(key.Get());
}

}  // namespace nvtest
