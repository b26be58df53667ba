#pragma once
#include "platform/module_trust.h"
#include "platform/nvutil_exports.h"
#include "platform/unique_resource.h"

#include <array>
#include <cstddef>
#include <string>

// Locates the suite's utility library NvUtil.dll (the program's folder, the
// cached install folder, the newest versioned folder below the platform
// folder, the platform folder itself), has the module trust check accept it,
// loads it and binds its export table by name.
class CNvUtilBinding {
public:
    // Exports bound by exact name, in table order.
    static constexpr std::size_t kExportCount = 53;
    static constexpr std::array<const char*, kExportCount> kExportNames = {
        "NvModulePathFromCLSIDW", "NvModulePathFromCLSIDA", "NvLoadLibraryW", "NvLoadLibraryA",
        "NvCreateProcessW", "NvCreateProcessA", "NvCreateProcess2W", "NvCreateProcess2A",
        "NvIsNTAdmin", "NvDoesFileExistW", "NvDoesFileExistA", "NvGetProgramFilesPathW",
        "NvGetProgramFilesPathA", "NvRegDeleteKeyW", "NvRegDeleteKeyA", "NvDeleteFilesDeferedW",
        "NvDeleteFilesDeferedA", "NvDeleteDirectoryDeferedW", "NvDeleteDirectoryDeferedA", "NvCopyFilesW",
        "NvCopyFilesA", "NvCreateDirWithPermissions", "NvGetApplicationDataDirectory", "NvGetOSVersion",
        "NvGetOSVersion2", "NvGetQSRVersion", "NvShellExecute", "IsPPInstalled",
        "NvCreateTask", "NvDeleteTask", "NvEnableTask", "NvDisableTask",
        "NvIsFullScreen", "NvIsMetroMode", "NvBeginFSMonitor", "NvEndFSMonitor",
        "NvBeginMetroMonitor", "NvEndMetroMonitor", "LaunchUIHost", "IsUIHostRunning",
        "NvGetHardwareID", "NvGetWindowsID", "NvGetMachineID", "NvBeginBMMonitor",
        "NvEndBMMonitor", "NvIsIdleMode", "NvIsIdleMode2", "NvBeginCSMonitor",
        "NvEndCSMonitor", "IsCSModeOn", "IsCSModeOn2", "GetPlatformType",
        "GetCPUVendorID",
    };

    // What the binding asks of the system; tests replace entries so that a
    // test program (whose folder is not the program's) can play every case.
    struct System {
        // 0 accepts the file and holds it until it is loaded, anything else
        // refuses it (NvValidateModule).
        DWORD (*validateModule)(const std::wstring& path, Plinth::ModuleFileHold& hold);
        // The program's folder, ending with a backslash; 0 or the error.
        DWORD (*programFolder)(std::wstring& folder);
        // True when the process token has the Administrators group enabled.
        bool (*administratorsEnabled)();
    };
    [[nodiscard]] static System DefaultSystem() noexcept;

    CNvUtilBinding();
    explicit CNvUtilBinding(const System& system);
    ~CNvUtilBinding();
    CNvUtilBinding(const CNvUtilBinding&) = delete;
    CNvUtilBinding& operator=(const CNvUtilBinding&) = delete;

    // Finds, checks, loads and binds the library (a library already held is
    // released first). 0, or ERROR_MOD_NOT_FOUND (126) with nothing bound.
    // Never throws.
    [[nodiscard]] DWORD Load();

    // Where Load would take the library from, found by the same search but
    // loading nothing and writing no cache: `path` is the file the trust check
    // accepts (`verdict` 0); when none is accepted, the last file found and
    // its refusal, or an empty path and ERROR_MOD_NOT_FOUND (126) when there
    // is no file at all. A library already loaded in this process counts as
    // accepted, as it does for Load.
    struct Location {
        std::wstring path;
        DWORD verdict = ERROR_MOD_NOT_FOUND;
    };
    [[nodiscard]] Location Locate();

    // The bound NvRegDeleteKeyW; null when the library is not bound or lacks it.
    [[nodiscard]] decltype(&::NvRegDeleteKeyW) RegDeleteKeyEntry() const noexcept;
    // Entry `index` of the export table (index into kExportNames); null when unbound.
    [[nodiscard]] FARPROC Export(std::size_t index) const noexcept;
    [[nodiscard]] HMODULE Module() const noexcept { return module_.Get(); }

private:
    enum class Mode { kLoad, kLocate };
    // Loads NvUtil.dll from `folder` (empty: the program's folder): 0, 2 when
    // the file is not there, the trust check's refusal, 574 when the path
    // could not be prepared, or the loader's error. kLocate stops before the
    // load; `found` records a file that was there with its answer.
    [[nodiscard]] DWORD TryLoadFrom(const std::wstring& folder, Mode mode, Location& found);
    [[nodiscard]] DWORD Search(Mode mode, Location& found);
    void BindExports() noexcept;
    void Unbind() noexcept;

    const wchar_t* const fileName_ = L"NvUtil.dll";
    Plinth::UniqueModule module_;
    CRITICAL_SECTION lock_;
    std::array<FARPROC, kExportCount> exports_{};
    System system_;
};

// True when the process token holds the built-in Administrators group with
// SE_GROUP_ENABLED; false on any failure to tell.
[[nodiscard]] bool IsAdministratorsGroupEnabled();

namespace nvutil_detail {

// Cached install folder of the library (REG_SZ, 64-bit view, HKLM).
constexpr const wchar_t* kPlatformKey = L"SOFTWARE\\Norvane\\Platform";
constexpr const char* kPlatformKeyNarrow = "SOFTWARE\\Norvane\\Platform";
constexpr const wchar_t* kInstallDirValue = L"nvutil64_install_dir";
constexpr const char* kInstallDirValueNarrow = "nvutil64_install_dir";
// The suite's platform folder.
constexpr const wchar_t* kQsrKey = L"SOFTWARE\\Norvane\\QSR";
constexpr const wchar_t* kCommonFilesDirValue = L"CommonFiles Dir";

// The four numbers of a versioned folder name "a,b,c,d" (decimal digits,
// each within 32 bits; anything after the fourth number is ignored). False
// for any other name.
[[nodiscard]] bool ParseFolderVersion(const wchar_t* name, std::array<unsigned long, 4>& version) noexcept;

// The newest versioned folder below `base` ("<base>\a,b,c,d", attributes
// exactly FILE_ATTRIBUTE_DIRECTORY); the first found wins a tie. Empty when
// there is none or the result would not fit MAX_PATH.
[[nodiscard]] std::wstring FindNewestVersionedFolder(const std::wstring& base);

// The platform folder from the "CommonFiles Dir" text (empty when it could not
// be read) or else `commonFiles` + "\Norvane\Platform"; ending with a
// backslash, a leading double quote dropped. Empty when neither gives a folder
// or the result would not fit MAX_PATH.
[[nodiscard]] std::wstring ComposePlatformFolder(const std::wstring& commonFilesDir, const std::wstring& commonFiles);

}  // namespace nvutil_detail
