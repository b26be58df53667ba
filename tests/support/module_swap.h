#pragma once
// What someone who can write to a module's folder could try between the trust
// check and the load, to have another file loaded under the checked name.
#include "platform/win32.h"

#include <string>
#include <vector>

namespace nvtest {

struct SwapAttempt {
    const char* how;
    DWORD error;  // 0: the swap went through
};

// Tries, in turn: writing `replacement`'s bytes over the file at `path`,
// moving a copy of it over the file, renaming the file away and moving the
// copy in, deleting the file and copying the replacement in. Each attempt
// answers the error of the step that was refused, 0 when it succeeded (the
// file at `path` is then the replacement).
std::vector<SwapAttempt> TrySwapModule(const std::wstring& path, const std::wstring& replacement);

// True when `error` is how the system refuses to change a file that someone
// holds open without write and delete sharing: a sharing violation, or access
// denied for a move over it.
bool IsHeldFileRefusal(DWORD error);

// Fails the running test unless there were attempts and the system refused
// each of them as it refuses a change to a held file.
void ExpectEverySwapRefused(const std::vector<SwapAttempt>& attempts);

}  // namespace nvtest
