#pragma once
// Seeded, reproducible generator of hostile and malformed answers: each
// mutant is one of the valid seed answers with one to three mutations
// applied (truncation, byte flips, deep nesting, huge text, document type
// and entity declarations, duplicate, misplaced and missing elements, wrong
// namespaces, invalid UTF-8, byte-order marks, long and odd attributes,
// result texts, stray markup). Mutant i of seed s depends on (s, i) alone,
// so any one is made again from the two numbers a failure report gives.
#include <cstdint>
#include <string>
#include <vector>

namespace nvfuzz {

// The seed the repository's runs use.
inline constexpr std::uint64_t kDefaultFuzzSeed = 0x4E764C4D496E7374ull;

struct SeedAnswer {
    const char* name;
    std::string bytes;
    bool result;  // what the service answered
};

// Valid answers of the shapes a service may send, every one of them taken by
// the library.
const std::vector<SeedAnswer>& SeedAnswers();

struct Mutant {
    std::string bytes;
    std::string recipe;  // seed answer and mutations, e.g. "pretty|truncate|flip"
};

[[nodiscard]] Mutant MakeMutant(std::uint64_t seed, std::uint64_t index);

// `bytes` with everything but printable ASCII written as \xNN, cut after
// `limit` characters: short enough for a failure message.
[[nodiscard]] std::string Printable(const std::string& bytes, std::size_t limit = 400);

}  // namespace nvfuzz
