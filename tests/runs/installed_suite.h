#pragma once
// The suite's files laid out as the installation lays them out, for whole
// runs of NvLMInstru.exe in the test prefix: every file of
// tools/installed-layout.txt (copied beside the tests) in its folder, e.g.
//
//   <Program Files>\Norvane\Instrumentation\   NvLMInstru.exe, NvInstruCtl.exe, NvUtil.dll
//   <System folder>\                           NvInstru.dll
//   <Common Files>\Norvane\platform\           NvUICnt.exe, NvStartup.dll, NvRtMui.dll (stand-ins)
//
// The files are copies of the build's binaries (the folder of the test
// executable). Whatever a test put in their place is removed again when the
// object goes, and a file that was there before (another test program's
// installation) is put back.
#include "platform/win32.h"

#include <string>
#include <utility>
#include <vector>

namespace nvrun {

// Where each installed file lies (folders without a trailing backslash).
struct SuitePaths {
    // The folder tools/installed-layout.txt gives `file`, its variables
    // expanded; a file it does not list fails the running test.
    static std::wstring InstalledFolder(const std::wstring& file);
    static std::wstring ProgramFolder();
    static std::wstring Program();
    static std::wstring SupportTool();
    static std::wstring NvUtilBesideProgram();
    static std::wstring SystemFolder();
    static std::wstring NvInstru();
    static std::wstring CommonFilesFolder();
    // <Common Files>\Norvane\platform: the UI container and the startup
    // library, and the utility library's versioned folders below "nvutil".
    static std::wstring PlatformFolder();
    static std::wstring UiContainer();
    static std::wstring StartupLibrary();
};

// True when both name the same file as Windows compares paths (without
// regard to case).
[[nodiscard]] bool SamePath(const std::wstring& left, const std::wstring& right);

class InstalledSuite {
public:
    enum class Layout { kInstalled, kEmpty };
    // Installs every file of the layout above (kEmpty: nothing, for a test's
    // own files); a file the build did not produce fails the running test.
    explicit InstalledSuite(Layout layout = Layout::kInstalled);
    ~InstalledSuite();
    InstalledSuite(const InstalledSuite&) = delete;
    InstalledSuite& operator=(const InstalledSuite&) = delete;

    // Puts the build file `binary` (a name in the test executable's folder)
    // at `target`, replacing what is there.
    void Put(const std::wstring& binary, const std::wstring& target);
    // Puts these bytes at `target`.
    void PutBytes(const std::string& bytes, const std::wstring& target);
    // Makes the folder `target` (and those above it) with these attributes.
    // Every folder Put, PutBytes or MakeFolder made goes again with the object.
    void MakeFolder(const std::wstring& target, DWORD attributes = FILE_ATTRIBUTE_DIRECTORY);
    // Removes an installed file (or one a test put).
    void Remove(const std::wstring& target);

private:
    void TrackFolders(const std::wstring& target);
    void Track(const std::wstring& path);
    void SaveOriginal(const std::wstring& target);

    std::vector<std::wstring> placed_;                         // in the order made; removed in reverse
    std::vector<std::pair<std::wstring, std::string>> saved_;  // files found in place, with their bytes
};

}  // namespace nvrun
