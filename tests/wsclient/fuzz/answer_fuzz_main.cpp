// Full run of the answer fuzzer (tools/bench/answer_fuzz.sh; not a test):
//   answer_fuzz.exe [mutants in memory, default 10000] [mutants over HTTPS, default 300] [seed] [first mutant, default 0]
//   answer_fuzz.exe show <mutant> [seed]   one mutant, the judge's verdict and the library's answer
//   answer_fuzz.exe try <file>             the same for an answer saved in a file
// Exit code 0 when no mutant was misjudged by the library and the process's
// handles and private bytes stayed flat; 1 otherwise; 2 when the run could
// not be set up.
#include "answer_delivery.h"
#include "answer_fuzz.h"
#include "answer_model.h"
#include "answer_mutator.h"

#include "platform/com_ptr.h"
#include "tests/support/test_env.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Growth allowed between the end of the warm-up and the end of a run. A leak
// of one string or one handle per call shows far above these over thousands
// of calls; the heap's own high-water marks stay below them. Over HTTPS,
// WinINet under Wine keeps about 40 KiB per request of its own (a bare
// WinINet loop, measured): what the library adds must stay below that.
constexpr long long kHandleGrowthAllowed = 0;
constexpr long long kPrivateByteGrowthAllowed = 2 * 1024 * 1024;
constexpr long long kWinInetBytesPerRequest = 40 * 1024;

bool Judge(const char* name, const nvfuzz::FuzzReport& report, long long privateGrowthAllowed) {
    std::printf("== %s\n%s", name, report.Summary().c_str());
    const bool flat =
        report.HandleGrowth() <= kHandleGrowthAllowed && report.PrivateByteGrowth() <= privateGrowthAllowed;
    std::printf("handle growth %lld, private byte growth %lld KiB (allowed %lld KiB): %s\n", report.HandleGrowth(),
                report.PrivateByteGrowth() / 1024, privateGrowthAllowed / 1024, flat ? "flat" : "GROWING");
    return flat && report.findings.empty();
}

int Show(const nvfuzz::Mutant& mutant, std::uint64_t index) {
    const nvfuzz::AnswerVerdict verdict = nvfuzz::JudgeAnswer(mutant.bytes);
    std::printf("mutant %llu [%s], %zu bytes\n%s\njudge: %s%s\n", static_cast<unsigned long long>(index),
                mutant.recipe.c_str(), mutant.bytes.size(), nvfuzz::Printable(mutant.bytes, 1u << 20).c_str(),
                verdict.acceptable ? "acceptable, result " : "malformed: ",
                verdict.acceptable ? (verdict.result ? "true" : "false") : verdict.reason.c_str());
    std::fflush(stdout);
    const nvfuzz::Delivery delivery = nvfuzz::DeliverInMemory(mutant.bytes);
    std::printf("library in memory: hr 0x%08lX, result %d\n", static_cast<unsigned long>(delivery.hr),
                delivery.result ? 1 : 0);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 2 && std::strcmp(argv[1], "show") == 0) {
        Plinth::ComInitScope com;
        const std::uint64_t index = std::strtoull(argv[2], nullptr, 10);
        return Show(nvfuzz::MakeMutant(argc > 3 ? std::strtoull(argv[3], nullptr, 0) : nvfuzz::kDefaultFuzzSeed, index),
                    index);
    }
    if (argc > 2 && std::strcmp(argv[1], "try") == 0) {
        Plinth::ComInitScope com;
        const std::wstring path(argv[2], argv[2] + std::strlen(argv[2]));
        return Show(nvfuzz::Mutant{nvtest::ReadFileBytes(path), "file"}, 0);
    }
    const std::uint64_t inMemory = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 10000;
    const std::uint64_t overHttps = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 300;
    const std::uint64_t seed = argc > 3 ? std::strtoull(argv[3], nullptr, 0) : nvfuzz::kDefaultFuzzSeed;
    const std::uint64_t first = argc > 4 ? std::strtoull(argv[4], nullptr, 10) : 0;

    Plinth::ComInitScope com;
    if (FAILED(com.Result())) return 2;
    // The mutant under way goes to stderr first: should the process die, the
    // last number written names the mutant that killed it.
    std::uint64_t under = first;
    bool sound = Judge("in memory", nvfuzz::RunFuzz(seed, first, inMemory, [&](const std::string& answer) {
                           std::fprintf(stderr, "mutant %llu\r", static_cast<unsigned long long>(under++));
                           std::fflush(stderr);
                           return nvfuzz::DeliverInMemory(answer);
                       }, stdout), kPrivateByteGrowthAllowed);

    if (overHttps > 0) {
        nvfuzz::ExportDelivery delivery;
        const std::string missing = delivery.Open();
        if (!missing.empty()) {
            std::fprintf(stderr, "%s\n", missing.c_str());
            return 2;
        }
        sound = Judge("over HTTPS, SendInstrumentData",
                      nvfuzz::RunFuzz(seed, 1000000, overHttps,
                                      [&](const std::string& answer) {
                                          std::fprintf(stderr, "https\r");
                                          std::fflush(stderr);
                                          return delivery(answer);
                                      }, stdout),
                      kWinInetBytesPerRequest * static_cast<long long>(overHttps - overHttps / 10)) &&
                sound;
        if (delivery.ScriptFailures() != 0) {
            std::printf("the service could not be scripted %d times\n", delivery.ScriptFailures());
            sound = false;
        }
    }
    std::fprintf(stderr, "run complete\n");
    return sound ? 0 : 1;
}
