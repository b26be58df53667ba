#include "instructl/log_paths.h"

#include "instructl/command_line.h"
#include "instructl/text_case.h"

#include <algorithm>

namespace instructl {

namespace {

// Longest suffix of a rotation file after the log name: three digits (up to
// 100 files in the rotation) and ".log".
constexpr size_t kRotationSuffixLength = 7;
// CreateDirectoryW leaves room for an 8.3 file name below MAX_PATH.
constexpr size_t kMaxFolderLength = MAX_PATH - 12;

}  // namespace

bool IsSuiteLog(const LogFolder& log) {
    return log.kind == LogKind::Common || EqualsIgnoringCase(log.relative, kProgramLogFolder) ||
           EqualsIgnoringCase(log.relative, kLibraryLogFolder);
}

std::wstring TemporaryIniName(unsigned number) {
    constexpr wchar_t kHex[] = L"0123456789ABCDEF";
    std::wstring name = L"ini";
    for (int shift = 12; shift >= 0; shift -= 4) name.push_back(kHex[(number >> shift) & 0xF]);
    return name + L".tmp";
}

std::wstring LogPathRefusal(const std::wstring& folder, const std::wstring& logName) {
    const size_t longest =
        folder.size() + 1 + std::max(logName.size() + kRotationSuffixLength, kTemporaryIniNameLength);
    if (folder.size() <= kMaxFolderLength && longest < MAX_PATH) return std::wstring();
    return L"the log folder " + folder + L" is too long for the file log (its paths need " + std::to_wstring(longest) +
           L" characters; the log takes at most " + std::to_wstring(MAX_PATH - 1) + L", and " +
           std::to_wstring(kMaxFolderLength) + L" for the folder)";
}

}  // namespace instructl
