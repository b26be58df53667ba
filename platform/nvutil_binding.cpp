/*
 * Finds NvUtil.dll, has the validation entry in `system_` accept each candidate, loads it and
 * binds its exports. Load and Locate both hold the critical section and run Search, which tries in
 * turn the program folder, the folder cached in HKLM, the newest "a,b,c,d" folder below the
 * platform's nvutil folder, and the platform folder itself; TryLoadFrom makes each attempt. When
 * loading, the ModuleFileHold filled by the check is what gets loaded, so the file judged is the
 * file mapped. Only a successful load from a versioned folder by an enabled administrator writes
 * the cache. The nvutil_detail functions are the parsing and path-building steps.
 */
#include "platform/nvutil_binding.h"

#include "platform/critical_section_lock.h"
#include "platform/last_error.h"
#include "platform/module_identity.h"
#include "platform/module_trust.h"
#include "platform/query_registry_value.h"
#include "platform/registry/flat_reg_key.h"

#include <shlobj.h>

#include <cstring>
#include <cwchar>
#include <vector>

namespace {

// Registry capacities of the two folder values, in UTF-16 units.
constexpr DWORD kInstallDirCapacity = 260;
constexpr DWORD kCommonFilesDirCapacity = 520;
// The cached folder is written with at most this many characters.
constexpr size_t kCachedFolderMaxLength = MAX_PATH - 1;
// ERROR_UNHANDLED_EXCEPTION, which the toolchain's headers do not name.
constexpr DWORD kUnhandledException = 574;
// KEY_ALL_ACCESS in the 64-bit view (0xF013F).
constexpr REGSAM kCacheKeyAccess = KEY_ALL_ACCESS | KEY_WOW64_64KEY;
// FlatRegKey flag selecting the 64-bit view, as the suite writes the cache.
constexpr DWORD kCacheWriteFlags = kQueryView64;

// Compile-time string equality: the loop stops at the first difference or at the end of `a`, and
// the names match only if both stop on the terminator.
constexpr bool SameName(const char* a, const char* b) {
    while (*a != '\0' && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

// Linear search that returns kExportCount, one past the table, for an unknown name, so a misspelt
// name fails the build instead of indexing out of range. With the table shown, "NvRegDeleteKeyW"
// is entry 13.
constexpr std::size_t ExportIndex(const char* name) {
    for (std::size_t i = 0; i < CNvUtilBinding::kExportCount; ++i)
        if (SameName(CNvUtilBinding::kExportNames[i], name)) return i;
    return CNvUtilBinding::kExportCount;
}

constexpr std::size_t kRegDeleteKeyWIndex = ExportIndex("NvRegDeleteKeyW");
static_assert(kRegDeleteKeyWIndex < CNvUtilBinding::kExportCount, "the table must hold NvRegDeleteKeyW");

bool IsDigit(wchar_t c) noexcept { return c >= L'0' && c <= L'9'; }

// Keeps the trailing backslash: "C:\App\prog.exe" gives "C:\App\".
DWORD ProgramFolder(std::wstring& folder) {
    ::SetLastError(ERROR_SUCCESS);
    const std::wstring path = Plinth::GetModuleFileNameString(nullptr);
    if (path.empty()) return Plinth::LastErrorOr(ERROR_PATH_NOT_FOUND);
    const size_t slash = path.rfind(L'\\');
    if (slash == std::wstring::npos) return ERROR_PATH_NOT_FOUND;
    folder = path.substr(0, slash + 1);
    return ERROR_SUCCESS;
}

// The cached install folder; empty when it is missing, not REG_SZ or empty.
std::wstring CachedInstallFolder() {
    wchar_t text[kInstallDirCapacity] = {};
    DWORD type = REG_NONE;
    DWORD size = sizeof(text);
    if (QueryRegistryValue(HKEY_LOCAL_MACHINE, nvutil_detail::kPlatformKey, nvutil_detail::kInstallDirValue, &type,
                           text, &size, kQueryView64) != ERROR_SUCCESS ||
        type != REG_SZ)
        return {};
    // The buffer is zeroed and the length is capped at 260 units, so a value that fills the buffer
    // without a terminator still ends inside it.
    return std::wstring(text, wcsnlen(text, kInstallDirCapacity));
}

std::wstring PlatformFolder() {
    wchar_t text[kCommonFilesDirCapacity] = {};
    DWORD type = REG_NONE;
    // Byte count for the registry call: 1040 bytes for 520 units.
    DWORD size = sizeof(text);
    std::wstring configured;
    if (QueryRegistryValue(HKEY_LOCAL_MACHINE, nvutil_detail::kQsrKey, nvutil_detail::kCommonFilesDirValue, &type,
                           text, &size, kQueryView64) == ERROR_SUCCESS &&
        type == REG_SZ)
        configured.assign(text, wcsnlen(text, kCommonFilesDirCapacity - 1));
    std::wstring commonFiles;
    // The shell's Common Files folder is asked for only when the registry gives no text.
    if (configured.empty()) {
        wchar_t folder[MAX_PATH] = {};
        if (SUCCEEDED(::SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES_COMMON, nullptr, SHGFP_TYPE_CURRENT, folder)))
            commonFiles.assign(folder, wcsnlen(folder, MAX_PATH));
    }
    return nvutil_detail::ComposePlatformFolder(configured, commonFiles);
}

void WriteInstallFolderCache(const std::wstring& folder) {
    // Cut to 259 characters; the byte size passed includes the terminator, so 40 characters give
    // 82 bytes.
    const std::wstring text = folder.substr(0, kCachedFolderMaxLength);
    Plinth::FlatRegKey key;
    key.Create(nvutil_detail::kPlatformKeyNarrow, nullptr, kCacheWriteFlags, kCacheKeyAccess);
    // The cache only spares the next run a search: a failed write costs nothing.
    (void)key.SetValue(nvutil_detail::kInstallDirValueNarrow, REG_SZ, text.c_str(),
                       static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)), kCacheWriteFlags, true);
}

}  // namespace

CNvUtilBinding::System CNvUtilBinding::DefaultSystem() noexcept {
    // The cast picks the overload that fills a ModuleFileHold.
    return System{static_cast<DWORD (*)(const std::wstring&, Plinth::ModuleFileHold&)>(&NvValidateModule),
                  &ProgramFolder, &IsAdministratorsGroupEnabled};
}

CNvUtilBinding::CNvUtilBinding() : CNvUtilBinding(DefaultSystem()) {}

CNvUtilBinding::CNvUtilBinding(const System& system) : system_(system) { ::InitializeCriticalSection(&lock_); }

CNvUtilBinding::~CNvUtilBinding() {
    // Drops the exports and the module before the lock is destroyed.
    Unbind();
    ::DeleteCriticalSection(&lock_);
}

DWORD CNvUtilBinding::Load() {
    const Plinth::CriticalSectionLock lock(lock_);
    try {
        Location found;
        const DWORD result = Search(Mode::kLoad, found);
        if (result == ERROR_SUCCESS) {
            BindExports();
            return ERROR_SUCCESS;
        }
    } catch (...) {
        // Only allocation can throw on the way; it ends like any other miss.
    }
    // Every failure, a thrown allocation included, ends here, so nothing stays bound and the
    // caller sees 126 whatever the search returned.
    Unbind();
    return ERROR_MOD_NOT_FOUND;
}

CNvUtilBinding::Location CNvUtilBinding::Locate() {
    const Plinth::CriticalSectionLock lock(lock_);
    Location found;
    try {
        // A refusal found on the way is kept; only when no file was reached does the verdict
        // become 126.
        if (Search(Mode::kLocate, found) != ERROR_SUCCESS && found.path.empty()) found.verdict = ERROR_MOD_NOT_FOUND;
    } catch (...) {
        found = Location{};
    }
    return found;
}

DWORD CNvUtilBinding::Search(Mode mode, Location& found) {
    // Released first so that a failed search leaves nothing bound.
    if (mode == Mode::kLoad) Unbind();
    if (TryLoadFrom(std::wstring(), mode, found) == ERROR_SUCCESS) return ERROR_SUCCESS;

    const std::wstring cached = CachedInstallFolder();
    if (!cached.empty() && TryLoadFrom(cached, mode, found) == ERROR_SUCCESS) return ERROR_SUCCESS;

    const std::wstring platform = PlatformFolder();
    // With no platform folder the versioned and plain platform attempts are both skipped.
    if (platform.empty()) return ERROR_MOD_NOT_FOUND;
    // `platform` ends with a backslash, so the base is "<platform>nvutil".
    const std::wstring versioned = nvutil_detail::FindNewestVersionedFolder(platform + L"nvutil");
    if (!versioned.empty() && TryLoadFrom(versioned, mode, found) == ERROR_SUCCESS) {
        // Only an administrator's finding is worth sharing with every user.
        if (mode == Mode::kLoad && system_.administratorsEnabled()) WriteInstallFolderCache(versioned);
        return ERROR_SUCCESS;
    }
    // The specific error of this last attempt becomes 126.
    return TryLoadFrom(platform, mode, found) == ERROR_SUCCESS ? ERROR_SUCCESS : ERROR_MOD_NOT_FOUND;
}

DWORD CNvUtilBinding::TryLoadFrom(const std::wstring& folder, Mode mode, Location& found) {
    std::wstring path;
    try {
        if (folder.empty()) {
            const DWORD result = system_.programFolder(path);
            if (result != ERROR_SUCCESS) return result;
        } else {
            path = folder;
            // "D:\x" and "D:\x\" both give "D:\x\NvUtil.dll".
            if (path.back() != L'\\') path += L'\\';
        }
        path += fileName_;
    } catch (...) {
        return kUnhandledException;
    }
    // A missing file returns 2 before `found` is touched, which is how Locate tells "no file at
    // all" from a refusal.
    if (::GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) return ERROR_FILE_NOT_FOUND;

    DWORD answer = ERROR_SUCCESS;
    Plinth::ModuleFileHold checked;
    if (mode == Mode::kLocate) {
        // A module already loaded under this path counts as accepted without a check, as in load
        // mode; the hold is dropped on return and nothing is loaded.
        if (::GetModuleHandleW(path.c_str()) == nullptr) answer = system_.validateModule(path, checked);
        found = Location{path, answer};
        return answer;
    }
    HMODULE loaded = nullptr;
    // With flags 0, GetModuleHandleExW adds a reference to the module, and that handle is kept in
    // module_.
    if (::GetModuleHandleExW(0, path.c_str(), &loaded)) {
        module_.Reset(loaded);
        return ERROR_SUCCESS;
    }
    answer = system_.validateModule(path, checked);
    found = Location{path, answer};
    if (answer != ERROR_SUCCESS) return answer;
    // The file the check accepted, held since, by its full path.
    module_ = checked.Load();
    // An empty owner yields the loader's last error, or 126 when none is set.
    return module_ ? ERROR_SUCCESS : Plinth::LastErrorOr(ERROR_MOD_NOT_FOUND);
}

void CNvUtilBinding::BindExports() noexcept {
    // A missing export leaves its own entry null; the binding as a whole still succeeds.
    for (std::size_t i = 0; i < kExportCount; ++i) exports_[i] = ::GetProcAddress(module_.Get(), kExportNames[i]);
}

void CNvUtilBinding::Unbind() noexcept {
    exports_.fill(nullptr);
    module_.Reset();
}

decltype(&::NvRegDeleteKeyW) CNvUtilBinding::RegDeleteKeyEntry() const noexcept {
    // Goes through void* to turn the generic FARPROC into the typed pointer; null whenever the
    // entry is unbound.
    return reinterpret_cast<decltype(&::NvRegDeleteKeyW)>(reinterpret_cast<void*>(exports_[kRegDeleteKeyWIndex]));
}

FARPROC CNvUtilBinding::Export(std::size_t index) const noexcept {
    // An index past the table yields null instead of reading out of range.
    return index < kExportCount ? exports_[index] : nullptr;
}

bool IsAdministratorsGroupEnabled() {
    Plinth::UniqueHandle token;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, token.Receive())) return false;
    DWORD size = 0;
    ::GetTokenInformation(token.Get(), TokenGroups, nullptr, 0, &size);
    if (size == 0) return false;
    // TOKEN_GROUPS holds pointers: the buffer must be aligned for them.
    std::vector<ULONGLONG> buffer((size + sizeof(ULONGLONG) - 1) / sizeof(ULONGLONG));
    if (!::GetTokenInformation(token.Get(), TokenGroups, buffer.data(), size, &size)) return false;

    // S-1-5-32-544, built by the system rather than by hand.
    ULONGLONG administrators[SECURITY_MAX_SID_SIZE / sizeof(ULONGLONG) + 1] = {};
    DWORD sidSize = sizeof(administrators);
    if (!::CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, administrators, &sidSize)) return false;

    const auto* groups = reinterpret_cast<const TOKEN_GROUPS*>(buffer.data());
    const SID_AND_ATTRIBUTES* entries = groups->Groups;
    for (DWORD i = 0; i < groups->GroupCount; ++i) {
        // The group must be present and enabled; a deny-only Administrators entry lacks
        // SE_GROUP_ENABLED and does not count.
        if (::EqualSid(entries[i].Sid, administrators) && (entries[i].Attributes & SE_GROUP_ENABLED) != 0)
            return true;
    }
    return false;
}

namespace nvutil_detail {

// "10,2,0,7" gives {10,2,0,7}; "1,2,3" fails at the missing comma, "1,,2,3" fails on the empty
// number, and "4294967296" fails on the overflow test after its last digit.
bool ParseFolderVersion(const wchar_t* name, std::array<unsigned long, 4>& version) noexcept {
    constexpr unsigned long long kLargest = 0xFFFFFFFFull;
    const wchar_t* p = name;
    if (p == nullptr) return false;
    for (std::size_t i = 0; i < version.size(); ++i) {
        if (i > 0 && *p++ != L',') return false;
        if (!IsDigit(*p)) return false;
        unsigned long long value = 0;
        for (; IsDigit(*p); ++p) {
            value = value * 10 + static_cast<unsigned long long>(*p - L'0');
            if (value > kLargest) return false;
        }
        version[i] = static_cast<unsigned long>(value);
    }
    return true;
}

std::wstring FindNewestVersionedFolder(const std::wstring& base) {
    // The wildcard also matches names such as "a,b,c,d"; ParseFolderVersion rejects those.
    const std::wstring pattern = base + L"\\*,*,*,*";
    WIN32_FIND_DATAW entry = {};
    const Plinth::UniqueFind find(::FindFirstFileW(pattern.c_str(), &entry));
    if (!find) return {};
    bool found = false;
    std::array<unsigned long, 4> best{};
    std::wstring bestName;
    do {
        std::array<unsigned long, 4> version{};
        // A read-only, hidden or otherwise marked folder is not a release.
        if (entry.dwFileAttributes != FILE_ATTRIBUTE_DIRECTORY || !ParseFolderVersion(entry.cFileName, version))
            continue;
        // std::array compares lexicographically, so {2,0,0,0} beats {1,9,9,9}; the strict > keeps
        // the first of equal versions.
        if (!found || version > best) {
            best = version;
            bestName = entry.cFileName;
            found = true;
        }
    } while (::FindNextFileW(find.Get(), &entry));
    if (!found) return {};
    std::wstring folder = base + L"\\" + bestName;
    // A cut path would name some other folder.
    return folder.size() < MAX_PATH ? folder : std::wstring();
}

std::wstring ComposePlatformFolder(const std::wstring& commonFilesDir, const std::wstring& commonFiles) {
    std::wstring folder = commonFilesDir;
    if (folder.empty()) {
        if (commonFiles.empty()) return {};
        // Used only when no configured folder text was read.
        folder = commonFiles + L"\\Norvane\\Platform";
    }
    if (folder.back() != L'\\') folder += L'\\';
    // Only a leading quote is removed, after the backslash was added; the length is checked
    // afterwards.
    if (folder.front() == L'"') folder.erase(0, 1);
    return folder.size() < MAX_PATH ? folder : std::wstring();
}

}  // namespace nvutil_detail
