/*
 * Lays the suite's files out in the folders a layout file names, and undoes the layout when the
 * object goes. The layout text is parsed once into a static table; SuitePaths looks up a file's
 * folder there, and InstalledSuite's constructor copies each listed file out of the test
 * executable's folder. Put, PutBytes and Remove first keep the bytes of any file already at the
 * target. Every file placed and folder created goes into placed_, and the destructor deletes these
 * before writing the kept bytes back.
 */
#include "tests/runs/installed_suite.h"

#include "tests/support/test_env.h"

#include <gtest/gtest.h>
#include <shlobj.h>

#include <algorithm>
#include <sstream>

namespace nvrun {

namespace {

bool Exists(const std::wstring& path) { return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

bool IsFile(const std::wstring& path) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::wstring ParentOf(const std::wstring& path) {
    const size_t slash = path.rfind(L'\\');
    // A slash below index 3 ends the walk at the drive root: "C:\a\b" gives "C:\a", then "C:\a"
    // gives an empty string rather than "C:".
    return slash == std::wstring::npos || slash < 3 ? std::wstring() : path.substr(0, slash);
}

struct LayoutEntry {
    std::wstring file;
    std::wstring folder;  // variables expanded
};

// tools/installed-layout.txt, copied beside the tests by the build.
const std::vector<LayoutEntry>& InstalledLayout() {
    // Read once per process, so a missing or bad layout fails whichever test first asks for it.
    static const std::vector<LayoutEntry> entries = [] {
        std::vector<LayoutEntry> read;
        const std::string text = nvtest::ReadFileBytes(nvtest::BinDir() + L"installed-layout.txt");
        EXPECT_FALSE(text.empty()) << "installed-layout.txt beside the tests";
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            std::istringstream line(text.substr(start, end - start));
            start = end + 1;
            std::string file, folder;
            // Lines with fewer than two words, or whose first word starts with '#', are skipped;
            // the rest of a line after the second word is ignored.
            if (!(line >> file >> folder) || file[0] == '#') continue;
            // Each byte becomes one wide character.
            const std::wstring raw(folder.begin(), folder.end());
            wchar_t expanded[MAX_PATH] = {};
            // The result counts the terminator; 0 means failure, and more than MAX_PATH means the
            // buffer was too small.
            const DWORD length = ::ExpandEnvironmentStringsW(raw.c_str(), expanded, MAX_PATH);
            EXPECT_TRUE(length > 0 && length <= MAX_PATH) << folder;
            read.push_back({std::wstring(file.begin(), file.end()), expanded});
        }
        return read;
    }();
    return entries;
}

// Removes a file, or a folder that is empty by now.
void RemoveFile(const std::wstring& path) {
    ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    // Attributes are cleared first so a read-only file can be deleted; a folder goes only if
    // nothing is left in it.
    if (!::DeleteFileW(path.c_str())) ::RemoveDirectoryW(path.c_str());
}

}  // namespace

bool SamePath(const std::wstring& left, const std::wstring& right) {
    // The lengths are passed, so embedded terminators do not cut the comparison short.
    return ::CompareStringOrdinal(left.c_str(), static_cast<int>(left.size()), right.c_str(),
                                  static_cast<int>(right.size()), TRUE) == CSTR_EQUAL;
}

std::wstring SuitePaths::InstalledFolder(const std::wstring& file) {
    for (const LayoutEntry& entry : InstalledLayout())
        if (SamePath(entry.file, file)) return entry.folder;
    // The empty result still lets callers append a file name, giving a path such as
    // "\NvLMInstru.exe".
    ADD_FAILURE() << "not in installed-layout.txt";
    return std::wstring();
}

std::wstring SuitePaths::ProgramFolder() { return InstalledFolder(L"NvLMInstru.exe"); }
std::wstring SuitePaths::Program() { return ProgramFolder() + L"\\NvLMInstru.exe"; }
std::wstring SuitePaths::SupportTool() { return InstalledFolder(L"NvInstruCtl.exe") + L"\\NvInstruCtl.exe"; }
std::wstring SuitePaths::NvUtilBesideProgram() { return ProgramFolder() + L"\\NvUtil.dll"; }
std::wstring SuitePaths::SystemFolder() { return nvtest::ShellFolder(CSIDL_SYSTEM); }
std::wstring SuitePaths::NvInstru() { return InstalledFolder(L"NvInstru.dll") + L"\\NvInstru.dll"; }
std::wstring SuitePaths::CommonFilesFolder() { return nvtest::ShellFolder(CSIDL_PROGRAM_FILES_COMMON); }
std::wstring SuitePaths::PlatformFolder() { return InstalledFolder(L"NvUICnt.exe"); }
std::wstring SuitePaths::UiContainer() { return PlatformFolder() + L"\\NvUICnt.exe"; }
std::wstring SuitePaths::StartupLibrary() { return PlatformFolder() + L"\\NvStartup.dll"; }

InstalledSuite::InstalledSuite(Layout layout) {
    if (layout == Layout::kEmpty) return;
    for (const LayoutEntry& entry : InstalledLayout()) Put(entry.file, entry.folder + L"\\" + entry.file);
}

InstalledSuite::~InstalledSuite() {
    // Reverse order removes each file before the folders made for it, because TrackFolders runs
    // before Track.
    for (auto it = placed_.rbegin(); it != placed_.rend(); ++it) RemoveFile(*it);
    // Other test programs' fixtures may have installed files here before.
    for (const auto& [path, bytes] : saved_) nvtest::InstallFile(path, bytes);
}

void InstalledSuite::SaveOriginal(const std::wstring& target) {
    // Only the first bytes seen for a path are kept, and never those of a file this object placed,
    // so the pre-test file is what gets restored.
    if (!IsFile(target)) return;
    for (const auto& entry : saved_)
        if (entry.first == target) return;
    if (std::find(placed_.begin(), placed_.end(), target) != placed_.end()) return;
    saved_.emplace_back(target, nvtest::ReadFileBytes(target));
}

void InstalledSuite::TrackFolders(const std::wstring& target) {
    // The folders this object makes go again with it, innermost first.
    std::vector<std::wstring> missing;
    for (std::wstring folder = ParentOf(target); !folder.empty() && !Exists(folder); folder = ParentOf(folder))
        missing.push_back(folder);
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) Track(*it);
}

void InstalledSuite::Track(const std::wstring& path) {
    if (std::find(placed_.begin(), placed_.end(), path) == placed_.end()) placed_.push_back(path);
}

void InstalledSuite::Put(const std::wstring& binary, const std::wstring& target) {
    SaveOriginal(target);
    TrackFolders(target);
    ::SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_NORMAL);
    nvtest::InstallCopy(nvtest::BinDir() + binary, target);
    Track(target);
}

void InstalledSuite::PutBytes(const std::string& bytes, const std::wstring& target) {
    SaveOriginal(target);
    TrackFolders(target);
    ::SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_NORMAL);
    nvtest::InstallFile(target, bytes);
    Track(target);
}

void InstalledSuite::MakeFolder(const std::wstring& target, DWORD attributes) {
    // The trailing backslash makes ParentOf yield target itself, so the folder being made is
    // tracked too.
    TrackFolders(target + L"\\");
    nvtest::EnsureDirectory(target);
    // Attributes are set even when the folder already existed.
    EXPECT_TRUE(::SetFileAttributesW(target.c_str(), attributes)) << ::GetLastError();
}

void InstalledSuite::Remove(const std::wstring& target) {
    SaveOriginal(target);
    RemoveFile(target);
    EXPECT_FALSE(Exists(target)) << "not removed";
}

}  // namespace nvrun
