/*
 * Lists a log folder through FindFirstFileW/FindNextFileW with a "*.log" pattern. It keeps only
 * the entries whose names RotationIndex parses for `logName`, recording each one's index, last
 * write time and whether it is a folder.
 */
#include "instructl/log_files.h"

#include "instructl/log_rotation.h"
#include "platform/last_error.h"
#include "platform/unique_resource.h"

namespace instructl {

DWORD FindRotationFiles(const std::wstring& folder, const std::wstring& logName, std::vector<FoundLogFile>& files) {
    files.clear();
    WIN32_FIND_DATAW found{};
    const Plinth::UniqueFind find(::FindFirstFileW((folder + L"\\*.log").c_str(), &found));
    if (!find) {
        const DWORD error = Plinth::LastErrorOr(ERROR_PATH_NOT_FOUND);
        // When nothing matches, the search reports ERROR_FILE_NOT_FOUND. That is treated as
        // success, leaving the vector empty.
        return error == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : error;
    }
    do {
        const std::optional<DWORD> index = RotationIndex(found.cFileName, logName);
        if (!index) continue;
        // The two FILETIME halves are joined into one 64-bit number so that times compare with <.
        const ULONGLONG lastWrite =
            static_cast<ULONGLONG>(found.ftLastWriteTime.dwHighDateTime) << 32 | found.ftLastWriteTime.dwLowDateTime;
        files.push_back({found.cFileName, *index, lastWrite, (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0});
    } while (::FindNextFileW(find.Get(), &found));
    return ERROR_SUCCESS;
}

}  // namespace instructl
