#pragma once
// Registry symbolic links below HKEY_LOCAL_MACHINE (64-bit view), for tests
// of code that must delete a link as a link and never what it points at.
#include <string>

namespace nvtest {

// The key HKLM\`path` made a symbolic link to HKLM\`target` (which need not
// exist yet); failing to make it fails the running test. When the object
// goes, the link itself is removed if it is still there, never its target.
class RegistryLink {
public:
    RegistryLink(const std::wstring& path, const std::wstring& target);
    ~RegistryLink();
    RegistryLink(const RegistryLink&) = delete;
    RegistryLink& operator=(const RegistryLink&) = delete;

    [[nodiscard]] const std::wstring& Path() const { return path_; }

private:
    std::wstring path_;
};

// True when HKLM\`path` is there, as a key or as a link, without following a
// link at its end (a link whose target is gone still counts).
[[nodiscard]] bool KeyOrLinkExists(const std::wstring& path);

// True when HKLM\`path` is a symbolic link (opened without following, it
// holds the REG_LINK value "SymbolicLinkValue").
[[nodiscard]] bool IsRegistryLink(const std::wstring& path);

}  // namespace nvtest
