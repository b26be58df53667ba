#pragma once
// Runs mutants of the answer generator through a delivery (the library's
// parser in memory, or the export over HTTPS) and holds each outcome against
// the independent judge: a mutant the judge finds malformed must never come
// back as a success, and a success must carry the judge's result.
#include "platform/win32.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace nvfuzz {

struct Delivery {
    HRESULT hr = E_FAIL;
    bool result = false;      // the parsed answer, when hr is S_OK
    bool resultKnown = true;  // false where the delivery cannot see it (the export)
};
using Deliver = std::function<Delivery(const std::string& answer)>;

struct FuzzFinding {
    std::uint64_t index = 0;
    std::string recipe;
    std::string bytes;
    HRESULT hr = S_OK;
    std::string what;
};

// What the process holds: open handles (as the slot a new handle gets) and
// private bytes (committed private pages).
struct ProcessResources {
    DWORD handles = 0;
    std::uint64_t privateBytes = 0;
};
[[nodiscard]] ProcessResources SampleProcessResources();

struct FuzzReport {
    std::uint64_t seed = 0;
    std::uint64_t first = 0;
    std::uint64_t mutants = 0;
    std::uint64_t acceptable = 0;         // by the judge
    std::uint64_t succeeded = 0;          // by the library
    std::uint64_t acceptableRefused = 0;  // acceptable to the judge, refused by the library
    std::map<HRESULT, std::uint64_t> failures;
    std::vector<FuzzFinding> findings;  // every one is a fault
    std::vector<FuzzFinding> refusedSamples;  // the first acceptable ones refused: no fault, but worth a look
    double slowestMs = 0;
    std::uint64_t slowestIndex = 0;
    // Taken after the first tenth of the run (the reader, the heap and
    // WinINet have set themselves up by then) and at its end.
    ProcessResources afterWarmUp;
    ProcessResources atEnd;

    [[nodiscard]] std::string Summary() const;
    [[nodiscard]] long long HandleGrowth() const {
        return static_cast<long long>(atEnd.handles) - static_cast<long long>(afterWarmUp.handles);
    }
    [[nodiscard]] long long PrivateByteGrowth() const {
        return static_cast<long long>(atEnd.privateBytes) - static_cast<long long>(afterWarmUp.privateBytes);
    }
};

// Mutants first .. first + count - 1 of `seed`, each delivered once. Each
// finding is also written to `live` as it happens, when given.
[[nodiscard]] FuzzReport RunFuzz(std::uint64_t seed, std::uint64_t first, std::uint64_t count,
                                 const Deliver& deliver, std::FILE* live = nullptr);

}  // namespace nvfuzz
