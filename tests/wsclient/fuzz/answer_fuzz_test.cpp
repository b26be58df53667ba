// The answer fuzzer: its judge on answers whose verdict is known, the seed
// answers through the library, and a short slice of the fixed seed's
// mutants in memory and over HTTPS (the full run: tools/bench/answer_fuzz.sh).
#include "answer_delivery.h"
#include "answer_fuzz.h"
#include "answer_model.h"
#include "answer_mutator.h"

#include "platform/com_ptr.h"
#include "tests/wsclient/answer_bytes.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Body wraps its argument in an envelope, a body and a <W> element; Result puts the text inside
// the result element, so each case varies only what it names.
const std::string kEnvelope = "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\">";
const std::string kEnd = "</s:Envelope>";
std::string Body(const std::string& wrapped) { return kEnvelope + "<s:Body><W>" + wrapped + "</W></s:Body>" + kEnd; }
std::string Result(const std::string& text) {
    return Body("<RorurerurevorizODResult>" + text + "</RorurerurevorizODResult>");
}

TEST(AnswerJudgeTest, VerdictsOnKnownAnswers) {
    const std::string xsi = " xmlns:i=\"http://www.w3.org/2001/XMLSchema-instance\"";
    const struct {
        const char* description;
        std::string answer;
        bool acceptable;
        bool result;
    } cases[] = {
        {"plain true", Result("true"), true, true},
        {"0 is false", Result("0"), true, false},
        {"text by character reference is one piece", Result("&#116;rue"), true, true},
        {"text cut by a comment is still one value", Result("tr<!---->ue"), true, true},
        {"two pieces that are each a boolean make no boolean", Result("1<!---->0"), false, false},
        {"digits that are no boolean", Result("1&#48;"), false, false},
        {"white space around the text", Result(" true"), false, false},
        {"empty result", Result(""), false, false},
        {"nil result", Body("<RorurerurevorizODResult" + xsi + " i:nil=\"1\">true</RorurerurevorizODResult>"), false,
         false},
        {"nil false is read", Body("<RorurerurevorizODResult" + xsi + " i:nil=\"false\">1</RorurerurevorizODResult>"),
         true, true},
        {"second result", Body(nvtest::Repeat("<RorurerurevorizODResult>1</RorurerurevorizODResult>", 2)), false, false},
        {"wrapper without result", Body(""), false, false},
        {"fault in a 200 answer",
         kEnvelope + "<s:Body><s:Fault><faultcode>s:Server</faultcode></s:Fault></s:Body>" + kEnd, false, false},
        {"empty body", kEnvelope + "<s:Body/>" + kEnd, true, false},
        {"no body", kEnvelope + kEnd, true, false},
        {"header entry to understand",
         kEnvelope + "<s:Header><h xmlns=\"urn:h\" s:mustUnderstand=\"1\"/></s:Header>" + kEnd, false, false},
        {"header entry not to understand, deeply nested",
         kEnvelope + "<s:Header><h s:mustUnderstand=\"0\">" + nvtest::Repeat("<d>", 20000) + nvtest::Repeat("</d>", 20000) +
             "</h></s:Header><s:Body/>" + kEnd,
         true, false},
        {"envelope in another namespace",
         "<s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\"><s:Body/></s:Envelope>", false, false},
        {"undeclared prefix on the result", Body("<r:RorurerurevorizODResult>1</r:RorurerurevorizODResult>"), false,
         false},
        {"one attribute twice by namespace",
         Body("<RorurerurevorizODResult xmlns:a=\"urn:a\" xmlns:b=\"urn:a\" a:x=\"1\" b:x=\"2\">1"
              "</RorurerurevorizODResult>"),
         false, false},
        {"document type declaration", "<!DOCTYPE s:Envelope>" + Result("true"), false, false},
        {"undeclared entity", Result("&t;"), false, false},
        {"content after the document element", Result("true") + "<x/>", false, false},
        {"byte-order mark and declaration", "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + Result("1"),
         true, true},
        {"version 1.1 is read as 1.0", "<?xml version=\"1.1\"?>" + Result("1"), true, true},
        {"declaration after a byte-order mark twice", "\xEF\xBB\xBF\xEF\xBB\xBF" + Result("1"), false, false},
        {"invalid UTF-8 in a comment", "<!-- \xC0\xAF -->" + Result("1"), false, false},
        {"surrogate in UTF-8", Result("1") + "<!-- \xED\xA0\x80 -->", false, false},
        {"unpaired end of a comment", Result("1") + "<!-- a -- b -->", false, false},
        {"UTF-16 with its mark", "\xFE\xFF" + nvtest::AsciiToUtf16(Result("1"), true), true, true},
        {"UTF-16 with its mark, declared UTF-8", "\xFF\xFE" + nvtest::AsciiToUtf16("<?xml version='1.0' encoding='utf-8'?>" + Result("1"), false),
         true, true},
        {"UTF-16 without a mark", nvtest::AsciiToUtf16(Result("1"), false), false, false},
        {"UTF-16 cut within a code unit", "\xFF\xFE" + nvtest::AsciiToUtf16(Result("1"), false) + "<", false, false},
    };
    // The expected result is compared only for acceptable answers; for refused ones the verdict's
    // result is not checked.
    for (const auto& c : cases) {
        const nvfuzz::AnswerVerdict verdict = nvfuzz::JudgeAnswer(c.answer);
        EXPECT_EQ(c.acceptable, verdict.acceptable) << c.description << ": " << verdict.reason;
        if (c.acceptable) {
            EXPECT_EQ(c.result, verdict.result) << c.description;
        }
    }
}

class AnswerFuzzTest : public ::testing::Test {
protected:
    // COM is held for each test by com_; a failure stops the test before any delivery is made.
    void SetUp() override { ASSERT_TRUE(SUCCEEDED(com_.Result())); }
    Plinth::ComInitScope com_;
};

TEST_F(AnswerFuzzTest, SeedAnswersAreValidToJudgeAndLibrary) {
    // Every seed answer must be acceptable to the judge and succeed in the library with the same
    // result as the judge's.
    for (const nvfuzz::SeedAnswer& seed : nvfuzz::SeedAnswers()) {
        const nvfuzz::AnswerVerdict verdict = nvfuzz::JudgeAnswer(seed.bytes);
        EXPECT_TRUE(verdict.acceptable) << seed.name << ": " << verdict.reason;
        EXPECT_EQ(seed.result, verdict.result) << seed.name;
        const nvfuzz::Delivery delivery = nvfuzz::DeliverInMemory(seed.bytes);
        EXPECT_EQ(S_OK, delivery.hr) << seed.name << std::hex << " " << delivery.hr;
        EXPECT_EQ(seed.result, delivery.result) << seed.name;
    }
}

TEST_F(AnswerFuzzTest, MutantsAreReproducible) {
    // The same seed and index must give the same bytes and recipe on every call.
    for (std::uint64_t index : {0ull, 1ull, 977ull}) {
        const nvfuzz::Mutant a = nvfuzz::MakeMutant(nvfuzz::kDefaultFuzzSeed, index);
        const nvfuzz::Mutant b = nvfuzz::MakeMutant(nvfuzz::kDefaultFuzzSeed, index);
        EXPECT_EQ(a.bytes, b.bytes);
        EXPECT_EQ(a.recipe, b.recipe);
    }
    // A different seed must give a different mutant 0, so the seed really feeds into generation.
    EXPECT_NE(nvfuzz::MakeMutant(nvfuzz::kDefaultFuzzSeed, 0).bytes, nvfuzz::MakeMutant(nvfuzz::kDefaultFuzzSeed + 1, 0).bytes);
}

// Found by the fuzzer (seed kDefaultFuzzSeed, mutants 178, 603, 697, 787,
// 999, 1562): the reader hands the result's text on in pieces (at a comment,
// a character reference, a CDATA section), and a result that is no boolean
// as a whole came back as a success when each piece was one.
TEST_F(AnswerFuzzTest, ResultTextIsJudgedAsAWhole) {
    // Each text is split by a comment, a character reference or a CDATA section; the last one is a
    // CDATA section with no text, so the value is empty.
    const char* const texts[] = {"1<!---->0", "false<!---->true", "true&#49;", "1&#48;", "1<![CDATA[0]]>",
                                 "<![CDATA[]]>"};
    for (const char* text : texts) {
        const std::string answer = Result(text);
        // An assertion, because the library check below means something only if the judge refuses
        // the text.
        ASSERT_FALSE(nvfuzz::JudgeAnswer(answer).acceptable) << text;
        const nvfuzz::Delivery delivery = nvfuzz::DeliverInMemory(answer);
        EXPECT_TRUE(FAILED(delivery.hr)) << text << " came back as a success with " << delivery.result;
    }
}

// The reader takes UTF-16 without a byte-order mark (the fuzzer's mutant
// 2178 succeeded), which the check for a document type declaration reads as
// bytes: a declaration and its entities there must still fail the call.
TEST_F(AnswerFuzzTest, DocumentTypeInUtf16WithoutMarkIsRefused) {
    // A declaration whose internal entity would supply "true" for the result, encoded without a
    // mark in both byte orders.
    const std::string document = "<!DOCTYPE s:Envelope [<!ENTITY r \"true\">]>" + Result("&r;");
    for (const bool bigEndian : {false, true}) {
        const std::string utf16 = nvtest::AsciiToUtf16(document, bigEndian);
        ASSERT_FALSE(nvfuzz::JudgeAnswer(utf16).acceptable);
        const nvfuzz::Delivery delivery = nvfuzz::DeliverInMemory(utf16);
        EXPECT_TRUE(FAILED(delivery.hr)) << (bigEndian ? "big" : "little") << " endian: a success with "
                                         << delivery.result;
    }
}

// The slice must still mean something: a share of its mutants stay
// acceptable and succeed, the rest fail.
void ExpectSound(const nvfuzz::FuzzReport& report) {
    // No delivery may disagree with the judge.
    EXPECT_TRUE(report.findings.empty()) << report.Summary();
    // With 1500 mutants, more than 75 must succeed and more than 375 must be malformed to the
    // judge.
    EXPECT_GT(report.succeeded, report.mutants / 20) << report.Summary();
    EXPECT_GT(report.mutants - report.acceptable, report.mutants / 4) << report.Summary();
}

TEST_F(AnswerFuzzTest, SliceInMemory) {
    constexpr std::uint64_t kSlice = 1500;
    (void)nvfuzz::DeliverInMemory(nvfuzz::SeedAnswers()[0].bytes);  // the reader's class loaded before the count
    // DeliverInMemory is passed directly as the delivery; with no live stream, findings appear
    // only in the report.
    const nvfuzz::FuzzReport report = nvfuzz::RunFuzz(nvfuzz::kDefaultFuzzSeed, 0, kSlice, nvfuzz::DeliverInMemory);
    std::printf("%s", report.Summary().c_str());
    ExpectSound(report);
    // Handles must not grow past the warm-up; private bytes are not checked here.
    EXPECT_LE(report.HandleGrowth(), 0) << report.Summary();
}

TEST_F(AnswerFuzzTest, SliceOverHttps) {
    // With 40 mutants the warm-up is the first 4.
    constexpr std::uint64_t kSlice = 40;
    nvfuzz::ExportDelivery delivery;
    const std::string missing = delivery.Open();
    ASSERT_TRUE(missing.empty()) << missing;
    // Other mutants than the in-memory slice's.
    const nvfuzz::FuzzReport report = nvfuzz::RunFuzz(nvfuzz::kDefaultFuzzSeed, 1000000, kSlice,
                                                      [&](const std::string& answer) { return delivery(answer); });
    std::printf("%s", report.Summary().c_str());
    // Every answer must have been scripted; growth is not checked over HTTPS here.
    EXPECT_EQ(0, delivery.ScriptFailures());
    EXPECT_TRUE(report.findings.empty()) << report.Summary();
}

}  // namespace
