#include "tests/support/test_env.h"

#include "platform/module_identity.h"

#include <gtest/gtest.h>
#include <shlobj.h>

#include <atomic>

namespace nvtest {

namespace {

// Built from the process id, the tick count and a per-process counter. The counter separates calls
// made within one tick and the process id separates test programs, as in "key-1234-98765-0".
std::wstring UniqueName(const std::wstring& hint) {
    static std::atomic<unsigned> counter{0};
    return hint + L"-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
           std::to_wstring(::GetTickCount64()) + L"-" + std::to_wstring(counter++);
}

std::wstring Join(const std::wstring& base, const std::wstring& sub) {
    // With an empty `sub` the result is `base` itself, so an empty subKey writes to the scratch
    // key directly.
    return sub.empty() ? base : base + L"\\" + sub;
}

// Folder creation that also copes with paths longer than MAX_PATH.
void CreateFolders(const std::wstring& directory) {
    std::wstring path = directory;
    // A drive path gets the long prefix. `start` then skips "\\?\C:\" (4+3 units) or "C:\" (3
    // units), so the drive root is never created. For "C:\a\b" the path becomes "\\?\C:\a\b": the
    // first prefix created is "\\?\C:\a", then the whole path.
    if (path.rfind(L"\\\\?\\", 0) != 0 && path.size() > 2 && path[1] == L':') path = L"\\\\?\\" + path;
    const size_t start = path.rfind(L"\\\\?\\", 0) == 0 ? 4 + 3 : 3;
    for (size_t pos = path.find(L'\\', start); ; pos = path.find(L'\\', pos + 1)) {
        const std::wstring prefix = pos == std::wstring::npos ? path : path.substr(0, pos);
        // A folder that already exists is fine. Any other error stops, because the folders below
        // it cannot be made.
        if (!::CreateDirectoryW(prefix.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS) {
            ADD_FAILURE() << "cannot create folder, error " << ::GetLastError();
            return;
        }
        // After the last backslash the whole path has just been created.
        if (pos == std::wstring::npos) return;
    }
}

std::wstring LongForm(const std::wstring& path) {
    // Only adds the prefix; a relative path stays relative, which is why RemoveTree goes through
    // FullLongForm instead.
    return path.rfind(L"\\\\?\\", 0) == 0 ? path : L"\\\\?\\" + path;
}

// The long-path form of a relative path too (which that form cannot hold).
std::wstring FullLongForm(const std::wstring& path) {
    if (path.rfind(L"\\\\?\\", 0) == 0) return path;
    // The first call asks only for the size, which includes the terminator. The second answers the
    // length without it. A length that fills the buffer, or a failed call, falls back to the path
    // as given.
    const DWORD size = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (size == 0) return LongForm(path);
    std::wstring full(size, L'\0');
    const DWORD length = ::GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
    full.resize(length < size ? length : 0);
    return LongForm(full.empty() ? path : full);
}

void RemoveLongTree(const std::wstring& path) {
    WIN32_FIND_DATAW found{};
    // Subfolders are emptied depth first, then files are deleted, and the folder is removed last,
    // once it is empty. Errors along the way are ignored.
    const Plinth::UniqueFind find(::FindFirstFileW((path + L"\\*").c_str(), &found));
    if (find) {
        do {
            const std::wstring name = found.cFileName;
            if (name == L"." || name == L"..") continue;
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                RemoveLongTree(path + L"\\" + name);
            } else {
                ::DeleteFileW((path + L"\\" + name).c_str());
            }
        } while (::FindNextFileW(find.Get(), &found));
    }
    ::RemoveDirectoryW(path.c_str());
}

std::wstring ParentOf(const std::wstring& path) {
    const size_t slash = path.rfind(L'\\');
    // A path with no backslash has an empty parent.
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

// Deletes `path` with its whole subtree, in the given view.
void DeleteKeyTree(HKEY root, const std::wstring& path, REGSAM view) {
    const size_t slash = path.rfind(L'\\');
    const std::wstring leaf = slash == std::wstring::npos ? path : path.substr(slash + 1);
    Plinth::UniqueKey parent;
    // If the parent cannot be opened, the key is taken to be absent and nothing is done. Failures
    // of either delete below are ignored, so a missing key is not an error.
    if (::RegOpenKeyExW(root, ParentOf(path).c_str(), 0, KEY_ALL_ACCESS | view, parent.Receive()) != ERROR_SUCCESS)
        return;
    ::RegDeleteTreeW(parent.Get(), leaf.c_str());
    ::RegDeleteKeyExW(parent.Get(), leaf.c_str(), view, 0);
}

DWORD StringBytes(const std::wstring& text) {
    // Counts the terminator, so "ab" is 6 bytes.
    return static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t));
}

}  // namespace

void WriteValue(HKEY root, const std::wstring& path, REGSAM view, const std::wstring& name, DWORD type,
                const void* data, DWORD size) {
    // The key is opened with the view asked for: RegSetKeyValueW would ignore it.
    Plinth::UniqueKey key;
    LSTATUS status = ::RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_SET_VALUE | view, nullptr,
                                       key.Receive(), nullptr);
    // An empty name writes the key's default value.
    if (status == ERROR_SUCCESS)
        status = ::RegSetValueExW(key.Get(), name.empty() ? nullptr : name.c_str(), 0, type,
                                  static_cast<const BYTE*>(data), size);
    if (status != ERROR_SUCCESS) ADD_FAILURE() << "value not written, error " << status;
}

std::wstring ShellFolder(int csidl) {
    wchar_t path[MAX_PATH] = {};
    // SHGetFolderPathW requires a buffer of MAX_PATH. On failure the running test fails, but the
    // buffer, possibly empty, is still returned.
    const HRESULT hr = ::SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path);
    EXPECT_EQ(S_OK, hr) << "shell folder " << csidl;
    return path;
}

std::wstring BinDir() {
    std::wstring path = Plinth::GetModuleFileNameString(nullptr);
    // Keeps the trailing backslash: "C:\bin\t.exe" gives "C:\bin\".
    return path.substr(0, path.rfind(L'\\') + 1);
}

ScratchKey::ScratchKey() : ScratchKey(HKEY_CURRENT_USER, L"Software\\NorvaneTests") {}

ScratchKey::ScratchKey(HKEY root, const std::wstring& parentPath, REGSAM view)
    : root_(root), path_(parentPath + L"\\" + UniqueName(L"key")), view_(view) {
    const LSTATUS status = ::RegCreateKeyExW(root_, path_.c_str(), 0, nullptr, 0,
                                             KEY_ALL_ACCESS | view_, nullptr, key_.Receive(), nullptr);
    if (status != ERROR_SUCCESS) ADD_FAILURE() << "scratch key not created, error " << status;
}

ScratchKey::~ScratchKey() {
    // The handle is closed before the tree is deleted, so the key is not deleted while this object
    // still holds it open.
    key_.Reset();
    DeleteKeyTree(root_, path_, view_);
}

void ScratchKey::SetValue(const std::wstring& subKey, const std::wstring& name, DWORD type,
                          const void* data, DWORD size) const {
    WriteValue(root_, Join(path_, subKey), view_, name, type, data, size);
}

void ScratchKey::SetString(const std::wstring& subKey, const std::wstring& name,
                           const std::wstring& text) const {
    SetValue(subKey, name, REG_SZ, text.c_str(), StringBytes(text));
}

void ScratchKey::SetDword(const std::wstring& subKey, const std::wstring& name, DWORD value) const {
    SetValue(subKey, name, REG_DWORD, &value, sizeof value);
}

void ScratchKey::CreateSubKey(const std::wstring& subKey) const {
    Plinth::UniqueKey key;
    const LSTATUS status = ::RegCreateKeyExW(root_, Join(path_, subKey).c_str(), 0, nullptr, 0,
                                             KEY_ALL_ACCESS | view_, nullptr, key.Receive(), nullptr);
    if (status != ERROR_SUCCESS) ADD_FAILURE() << "subkey not created, error " << status;
}

// Reads only values directly below the scratch key, in its own view.
std::vector<BYTE> ScratchKey::StoredBytes(const wchar_t* name, DWORD* type) const {
    return nvtest::StoredBytes(root_, path_, name, type, view_);
}

// REG_NONE when the value is missing or the key cannot be opened.
DWORD ScratchKey::StoredType(const wchar_t* name) const {
    DWORD type = REG_NONE;
    (void)StoredBytes(name, &type);
    return type;
}

FixedKey::FixedKey(const std::wstring& path, HKEY root, REGSAM view) : root_(root), path_(path), view_(view) {
    // Clears anything an earlier run left at this path, so each test starts without the key.
    Remove();
}

FixedKey::~FixedKey() { Remove(); }

void FixedKey::Remove() const { DeleteKeyTree(root_, path_, view_); }

void FixedKey::SetValue(const std::wstring& name, DWORD type, const void* data, DWORD size) const {
    WriteValue(root_, path_, view_, name, type, data, size);
}

void FixedKey::SetString(const std::wstring& name, const std::wstring& text) const {
    SetValue(name, REG_SZ, text.c_str(), StringBytes(text));
}

void FixedKey::SetDword(const std::wstring& name, DWORD value) const {
    SetValue(name, REG_DWORD, &value, sizeof value);
}

std::vector<BYTE> StoredBytes(HKEY root, const std::wstring& path, const wchar_t* name, DWORD* type, REGSAM view) {
    // Reset first so that every early return leaves REG_NONE.
    if (type != nullptr) *type = REG_NONE;
    Plinth::UniqueKey key;
    if (::RegOpenKeyExW(root, path.c_str(), 0, KEY_QUERY_VALUE | view, key.Receive()) != ERROR_SUCCESS) return {};
    DWORD storedType = REG_NONE, size = 0;
    // The first query has no buffer and only measures the value.
    if (::RegQueryValueExW(key.Get(), name, nullptr, &storedType, nullptr, &size) != ERROR_SUCCESS) return {};
    std::vector<BYTE> bytes(size);
    EXPECT_EQ(::RegQueryValueExW(key.Get(), name, nullptr, &storedType, bytes.data(), &size), ERROR_SUCCESS);
    // The second query answers the bytes actually written, which can differ from the measured
    // size, so the vector is cut to that.
    bytes.resize(size);
    if (type != nullptr) *type = storedType;
    return bytes;
}

void EnsureDirectory(const std::wstring& directory) { CreateFolders(directory); }

void InstallFile(const std::wstring& path, const std::string& bytes) {
    CreateFolders(ParentOf(path));
    Plinth::UniqueFile file(::CreateFileW(LongForm(path).c_str(), GENERIC_WRITE, 0, nullptr,
                                          CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    // ASSERT in a void function returns at once, so no write is tried without a file.
    // CREATE_ALWAYS truncates an existing file.
    ASSERT_TRUE(file.IsValid()) << "cannot create file, error " << ::GetLastError();
    DWORD written = 0;
    ASSERT_TRUE(::WriteFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
    ASSERT_EQ(written, bytes.size());
}

void InstallCopy(const std::wstring& source, const std::wstring& target) {
    CreateFolders(ParentOf(target));
    // FALSE lets the copy overwrite an existing target.
    ASSERT_TRUE(::CopyFileW(LongForm(source).c_str(), LongForm(target).c_str(), FALSE))
        << "copy failed, error " << ::GetLastError();
}

// The long form cannot hold a relative path, so the path is made absolute first.
void RemoveTree(const std::wstring& folder) { RemoveLongTree(FullLongForm(folder)); }

std::string ReadFileBytes(const std::wstring& path) {
    // Broad sharing lets the file be read while another handle still has it open for writing or
    // deletion.
    Plinth::UniqueFile file(::CreateFileW(LongForm(path).c_str(), GENERIC_READ,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                          nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return {};
    std::string bytes;
    char chunk[65536];
    DWORD got = 0;
    while (::ReadFile(file.Get(), chunk, sizeof chunk, &got, nullptr) && got > 0) bytes.append(chunk, got);
    return bytes;
}

std::wstring ScratchDirectory(const std::wstring& hint) {
    const std::wstring path = L"C:\\nvtests\\" + UniqueName(hint);
    CreateFolders(path);
    return path;
}

}  // namespace nvtest
