/*
 * Tries four ways of replacing a file, typically a module some process has loaded, and records
 * each way's outcome as an error code. The attempts run one after another on the same path, so a
 * later one meets whatever an earlier success left behind. IsHeldFileRefusal and
 * ExpectEverySwapRefused then check that every attempt was turned away, with a sharing violation
 * or access denied.
 */
#include "tests/support/module_swap.h"

#include "platform/unique_resource.h"
#include "tests/support/test_env.h"

#include <gtest/gtest.h>

namespace nvtest {

namespace {

// Opens only an existing file, writes the new bytes and cuts off the rest; the error returned is
// the first step's failure.
DWORD Overwrite(const std::wstring& path, const std::string& bytes) {
    const Plinth::UniqueFile file(::CreateFileW(path.c_str(), GENERIC_WRITE,
                                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return ::GetLastError();
    DWORD written = 0;
    if (!::WriteFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
        !::SetEndOfFile(file.Get()))
        return ::GetLastError();
    return ERROR_SUCCESS;
}

DWORD Stage(const std::wstring& replacement, const std::wstring& staged) {
    return ::CopyFileW(replacement.c_str(), staged.c_str(), FALSE) ? ERROR_SUCCESS : ::GetLastError();
}

DWORD Move(const std::wstring& from, const std::wstring& to, DWORD flags) {
    return ::MoveFileExW(from.c_str(), to.c_str(), flags) ? ERROR_SUCCESS : ::GetLastError();
}

}  // namespace

std::vector<SwapAttempt> TrySwapModule(const std::wstring& path, const std::wstring& replacement) {
    // The replacement is staged beside the file as ".new", and the file is moved away as ".old".
    const std::wstring staged = path + L".new";
    const std::wstring away = path + L".old";
    std::vector<SwapAttempt> attempts;

    attempts.push_back({"written over", Overwrite(path, ReadFileBytes(replacement))});

    // Copies to ".new", then moves it over the file; the error kept is that of the first failing
    // step.
    DWORD error = Stage(replacement, staged);
    if (error == ERROR_SUCCESS) error = Move(staged, path, MOVEFILE_REPLACE_EXISTING);
    attempts.push_back({"replaced by a move", error});

    ::DeleteFileW(away.c_str());
    // A leftover ".old" was deleted first because a move with flags 0 does not replace an existing
    // file.
    error = Move(path, away, 0);
    // The staging and the move back happen only after the file was moved away.
    if (error == ERROR_SUCCESS && (error = Stage(replacement, staged)) == ERROR_SUCCESS) error = Move(staged, path, 0);
    attempts.push_back({"renamed away", error});

    // Deletes the file, then copies the replacement into its place.
    error = ::DeleteFileW(path.c_str()) ? ERROR_SUCCESS : ::GetLastError();
    if (error == ERROR_SUCCESS) error = Stage(replacement, path);
    attempts.push_back({"deleted", error});

    ::DeleteFileW(staged.c_str());
    return attempts;
}

bool IsHeldFileRefusal(DWORD error) { return error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED; }

void ExpectEverySwapRefused(const std::vector<SwapAttempt>& attempts) {
    // An empty list would otherwise pass without checking anything.
    ASSERT_FALSE(attempts.empty());
    for (const SwapAttempt& attempt : attempts)
        EXPECT_TRUE(IsHeldFileRefusal(attempt.error)) << attempt.how << ": " << attempt.error;
}

}  // namespace nvtest
