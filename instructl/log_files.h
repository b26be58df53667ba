#pragma once
// A file log's rotation files as they lie in its folder.
#include "platform/win32.h"

#include <string>
#include <vector>

namespace instructl {

struct FoundLogFile {
    std::wstring name;
    DWORD index = 0;         // as RotationIndex reads it from the name
    ULONGLONG lastWrite = 0;  // FILETIME as one number
    bool isFolder = false;    // a folder that carries a rotation file's name
};

// Every entry of `folder` named as a rotation file of the log `logName`. 0,
// also when there is none; else the listing's error (ERROR_PATH_NOT_FOUND
// for a folder that is not there).
[[nodiscard]] DWORD FindRotationFiles(const std::wstring& folder, const std::wstring& logName,
                                      std::vector<FoundLogFile>& files);

}  // namespace instructl
