#pragma once
// What tests need to set up their world inside the test prefix: scratch
// registry keys that clean up after themselves, files placed under C:\, and
// the folder holding the test binaries and fixture modules.
#include "platform/unique_resource.h"

#include <string>
#include <vector>

namespace nvtest {

// A shell folder of the prefix (a CSIDL_* value, SHGetFolderPathW); a failure
// fails the running test.
std::wstring ShellFolder(int csidl);

// Folder of the running test executable, with a trailing backslash. Fixture
// modules are built into the same folder.
std::wstring BinDir();

// A registry key of its own for one test, deleted with its whole subtree on
// destruction. Created below HKCU\Software\NorvaneTests unless a root and
// parent path are given (the 64-bit view is used unless `view` says otherwise).
class ScratchKey {
public:
    ScratchKey();
    ScratchKey(HKEY root, const std::wstring& parentPath, REGSAM view = KEY_WOW64_64KEY);
    ~ScratchKey();
    ScratchKey(const ScratchKey&) = delete;
    ScratchKey& operator=(const ScratchKey&) = delete;

    HKEY Root() const { return root_; }
    const std::wstring& Path() const { return path_; }  // relative to Root()
    HKEY Get() const { return key_.Get(); }

    // Writes a value below the scratch key (subKey may be empty or nested).
    void SetValue(const std::wstring& subKey, const std::wstring& name, DWORD type,
                  const void* data, DWORD size) const;
    void SetString(const std::wstring& subKey, const std::wstring& name, const std::wstring& text) const;
    void SetDword(const std::wstring& subKey, const std::wstring& name, DWORD value) const;
    void CreateSubKey(const std::wstring& subKey) const;

    // The raw bytes and type the registry holds for `name` directly below
    // the scratch key; empty (and REG_NONE) when there is no such value.
    std::vector<BYTE> StoredBytes(const wchar_t* name, DWORD* type = nullptr) const;
    DWORD StoredType(const wchar_t* name) const;

private:
    HKEY root_;
    std::wstring path_;
    REGSAM view_;
    Plinth::UniqueKey key_;
};

// A registry key at a fixed path that the code under test reads by name
// (HKLM, 64-bit view unless `view` says otherwise). Any earlier content is
// removed on construction, and the key is deleted with its subtree on
// destruction. Test programs that share a fixed path must not run at the same
// time: give them a common RESOURCE_LOCK.
class FixedKey {
public:
    explicit FixedKey(const std::wstring& path, HKEY root = HKEY_LOCAL_MACHINE, REGSAM view = KEY_WOW64_64KEY);
    ~FixedKey();
    FixedKey(const FixedKey&) = delete;
    FixedKey& operator=(const FixedKey&) = delete;

    const std::wstring& Path() const { return path_; }
    void SetValue(const std::wstring& name, DWORD type, const void* data, DWORD size) const;
    void SetString(const std::wstring& name, const std::wstring& text) const;
    void SetDword(const std::wstring& name, DWORD value) const;

private:
    void Remove() const;

    HKEY root_;
    std::wstring path_;
    REGSAM view_;
};

// Writes one value below `root`\`path` in `view`, creating the key as
// needed; a failure fails the running test.
void WriteValue(HKEY root, const std::wstring& path, REGSAM view, const std::wstring& name, DWORD type,
                const void* data, DWORD size);

// The raw bytes and type the registry holds for `name` below `root`\`path`
// in `view`; empty (and REG_NONE) when there is no such value.
std::vector<BYTE> StoredBytes(HKEY root, const std::wstring& path, const wchar_t* name, DWORD* type = nullptr,
                              REGSAM view = KEY_WOW64_64KEY);

// Writes `bytes` to `path` (a Windows path), creating missing folders.
void InstallFile(const std::wstring& path, const std::string& bytes);
// Copies an existing file to `target`, creating missing folders.
void InstallCopy(const std::wstring& source, const std::wstring& target);
// Creates every missing folder of `directory`.
void EnsureDirectory(const std::wstring& directory);
// Removes `folder` (absolute, or relative to the current folder) and
// everything below it, paths longer than MAX_PATH included.
void RemoveTree(const std::wstring& folder);
// Reads a whole file; empty when it cannot be read.
std::string ReadFileBytes(const std::wstring& path);
// A fresh, empty folder below C:\nvtests for one test.
std::wstring ScratchDirectory(const std::wstring& hint);

}  // namespace nvtest
