/*
 * Reads whole files into byte strings, with sharing that lets a writer keep the file open. Writes
 * bytes only into a file that does not exist yet, and removes that file again if the write is
 * incomplete.
 */
#include "instructl/file_bytes.h"

#include "platform/last_error.h"
#include "platform/unique_resource.h"

namespace instructl {

DWORD ReadSharedFile(const std::wstring& path, std::string& bytes) {
    bytes.clear();
    const Plinth::UniqueFile file(::CreateFileW(path.c_str(), GENERIC_READ,
                                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return Plinth::LastErrorOr(ERROR_OPEN_FAILED);
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(file.Get(), &size)) return Plinth::LastErrorOr(ERROR_READ_FAULT);
    // A single ReadFile takes a DWORD count, so any file larger than MAXDWORD bytes is refused.
    if (static_cast<ULONGLONG>(size.QuadPart) > MAXDWORD) return ERROR_FILE_TOO_LARGE;
    bytes.assign(static_cast<size_t>(size.QuadPart), '\0');
    DWORD read = 0;
    if (!bytes.empty() && !::ReadFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr)) {
        bytes.clear();
        return Plinth::LastErrorOr(ERROR_READ_FAULT);
    }
    // The string is cut to the bytes actually read. An empty file skips ReadFile and comes back as
    // an empty string.
    bytes.resize(read);
    return ERROR_SUCCESS;
}

DWORD WriteNewFile(const std::wstring& path, const std::string& bytes) {
    if (bytes.size() > MAXDWORD) return ERROR_FILE_TOO_LARGE;
    DWORD result = ERROR_SUCCESS;
    {
        const Plinth::UniqueFile file(
            ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file) return Plinth::LastErrorOr(ERROR_CANNOT_MAKE);
        DWORD written = 0;
        if (!bytes.empty() &&
            (!::WriteFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
             written != bytes.size())) {
            result = Plinth::LastErrorOr(ERROR_WRITE_FAULT);
        }
    }
    if (result != ERROR_SUCCESS) ::DeleteFileW(path.c_str());
    return result;
}

}  // namespace instructl
