/*
 * Runs a fuzz slice. For each index it builds the mutant, gets the judge's verdict, times one
 * delivery, and tallies the outcome in a FuzzReport. A case where a delivery's success disagrees
 * with the judge is recorded as a finding. Handles and private bytes are sampled before the loop,
 * again after the first tenth, and at the end, so growth is measured past the warm-up. Summary
 * renders the report as text.
 */
#include "answer_fuzz.h"

#include "answer_model.h"
#include "answer_mutator.h"

#include <chrono>
#include <cstdio>

namespace nvfuzz {
namespace {

// Once 20 findings are held, each further finding appends " (and more)" to the last one, so three
// extra findings add the suffix three times.
constexpr std::size_t kFindingsKept = 20;
// Only the first 8 acceptable-but-refused mutants are kept as samples; acceptableRefused keeps
// counting past that.
constexpr std::uint64_t kSamplesKept = 8;

// Uppercase hex with a 0x prefix; the largest 64-bit value needs 19 characters with the
// terminator, which fits in 24.
std::string Hex(std::uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof(text), "0x%llX", static_cast<unsigned long long>(value));
    return text;
}

}  // namespace

ProcessResources SampleProcessResources() {
    ProcessResources resources;
    // Wine answers GetProcessHandleCount and the private bytes of
    // GetProcessMemoryInfo with 0. Both kernels hand out the lowest free
    // handle slot, so the value of a fresh handle rises with every handle
    // left open; and private bytes are the committed private pages.
    const HANDLE probe = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // Handle values are multiples of 4, so dividing by 4 gives the slot: a handle of 0x40 gives
    // 16. A failed CreateEventW gives 0.
    resources.handles = static_cast<DWORD>(reinterpret_cast<std::uintptr_t>(probe) / 4);
    if (probe != nullptr) ::CloseHandle(probe);
    MEMORY_BASIC_INFORMATION region{};
    // Walks the address space region by region from address zero, and stops when VirtualQuery
    // returns less than a full record, past the last region.
    for (const char* at = nullptr; ::VirtualQuery(at, &region, sizeof(region)) == sizeof(region);
         at = static_cast<const char*>(region.BaseAddress) + region.RegionSize) {
        if (region.State == MEM_COMMIT && region.Type == MEM_PRIVATE) resources.privateBytes += region.RegionSize;
    }
    return resources;
}

FuzzReport RunFuzz(std::uint64_t seed, std::uint64_t first, std::uint64_t count, const Deliver& deliver,
                   std::FILE* live) {
    FuzzReport report;
    report.seed = seed;
    report.first = first;
    // With 1500 mutants the second sample falls at i = 150; with fewer than 10, warmUp is 0 and
    // the sample is retaken at i = 0.
    const std::uint64_t warmUp = count / 10;
    // Sampled before the loop as well, so afterWarmUp is set even when count is 0.
    report.afterWarmUp = SampleProcessResources();
    for (std::uint64_t i = 0; i < count; ++i) {
        if (i == warmUp) report.afterWarmUp = SampleProcessResources();
        const std::uint64_t index = first + i;
        const Mutant mutant = MakeMutant(seed, index);
        const AnswerVerdict verdict = JudgeAnswer(mutant.bytes);

        // Only the delivery is timed; building and judging the mutant fall outside the
        // measurement.
        const auto begin = std::chrono::steady_clock::now();
        const Delivery delivery = deliver(mutant.bytes);
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
        if (ms > report.slowestMs) {
            report.slowestMs = ms;
            report.slowestIndex = index;
        }

        ++report.mutants;
        if (verdict.acceptable) ++report.acceptable;
        // Anything other than S_OK, S_FALSE included, is tallied as a failure under its own
        // HRESULT.
        if (delivery.hr == S_OK) {
            ++report.succeeded;
        } else {
            ++report.failures[delivery.hr];
            // The counter rises only for acceptable mutants, thanks to short-circuit evaluation,
            // and a sample is stored while it is at most 8.
            if (verdict.acceptable && ++report.acceptableRefused <= kSamplesKept)
                report.refusedSamples.push_back({index, mutant.recipe, mutant.bytes, delivery.hr, "refused"});
        }
        std::string what;
        // The first check that matches gives the reason; a wrong result is looked for only when
        // the delivery can see the result, which the export cannot.
        if (delivery.hr == S_OK && !verdict.acceptable)
            what = "malformed answer reported as success (" + verdict.reason + ")";
        else if (delivery.hr == S_OK && delivery.resultKnown && delivery.result != verdict.result)
            what = std::string("success with the result ") + (delivery.result ? "true" : "false") +
                   " where the answer says " + (verdict.result ? "true" : "false");
        else if (SUCCEEDED(delivery.hr) && delivery.hr != S_OK)
            what = "success code other than S_OK";
        if (!what.empty() && live != nullptr) {
            std::fprintf(live, "FINDING seed %s mutant %llu [%s] hr %s: %s\n", Hex(seed).c_str(),
                         static_cast<unsigned long long>(index), mutant.recipe.c_str(),
                         Hex(static_cast<std::uint32_t>(delivery.hr)).c_str(), what.c_str());
            std::fflush(live);
        }
        if (!what.empty() && report.findings.size() < kFindingsKept)
            report.findings.push_back({index, mutant.recipe, mutant.bytes, delivery.hr, what});
        else if (!what.empty())
            report.findings.back().what += " (and more)";
    }
    report.atEnd = SampleProcessResources();
    return report;
}

// The text is cut to fit 640 characters. The last index shown is first + mutants - 1, or first
// itself when no mutant ran.
std::string FuzzReport::Summary() const {
    char text[640];
    std::snprintf(text, sizeof(text),
                  "seed %s, mutants %llu..%llu: %llu acceptable to the judge, %llu succeeded, %llu acceptable but "
                  "refused, %zu findings; slowest %.1f ms (mutant %llu); handles %lu -> %lu, private bytes %llu KiB "
                  "-> %llu KiB\n",
                  Hex(seed).c_str(), static_cast<unsigned long long>(first),
                  static_cast<unsigned long long>(first + mutants - (mutants > 0 ? 1 : 0)),
                  static_cast<unsigned long long>(acceptable), static_cast<unsigned long long>(succeeded),
                  static_cast<unsigned long long>(acceptableRefused), findings.size(), slowestMs,
                  static_cast<unsigned long long>(slowestIndex), static_cast<unsigned long>(afterWarmUp.handles),
                  static_cast<unsigned long>(atEnd.handles),
                  static_cast<unsigned long long>(afterWarmUp.privateBytes / 1024),
                  static_cast<unsigned long long>(atEnd.privateBytes / 1024));
    std::string out = text;
    out += "failures by HRESULT:";
    // The map is ordered by HRESULT value; each entry prints like " 0x80004005 x12".
    for (const auto& failure : failures) {
        out += " " + Hex(static_cast<std::uint32_t>(failure.first)) + " x" + std::to_string(failure.second);
    }
    out += "\n";
    auto list = [&](const char* label, const std::vector<FuzzFinding>& items) {
        for (const FuzzFinding& item : items) {
            out += std::string(label) + " seed " + Hex(seed) + " mutant " + std::to_string(item.index) + " [" +
                   item.recipe + "] hr " + Hex(static_cast<std::uint32_t>(item.hr)) + ": " + item.what + "\n  " +
                   Printable(item.bytes) + "\n";
        }
    };
    list("ACCEPTABLE BUT", refusedSamples);
    list("FINDING", findings);
    return out;
}

}  // namespace nvfuzz
