// Answers that once killed the process inside the XML reader: Wine's reader
// formats the message of a fatal parse error into a fixed 1024-byte buffer,
// and a message that quotes a long name overruns it. Found by the answer
// fuzzer (seed kDefaultFuzzSeed, mutants 3124, 5865, 7935). A program of its
// own, so that a crash fails these cases and no others.
#include "answer_delivery.h"
#include "answer_model.h"

#include "platform/com_ptr.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const std::string kEnvelopeNs = "http://schemas.xmlsoap.org/soap/envelope/";

TEST(AnswerCrashTest, ErrorsQuotingLongNamesFailTheCall) {
    Plinth::ComInitScope com;
    ASSERT_TRUE(SUCCEEDED(com.Result()));
    const std::string name(2000, 'a');
    const struct {
        const char* description;
        std::string answer;
    } cases[] = {
        {"attribute without a value", "<s:Envelope xmlns:s=\"" + kEnvelopeNs + "\" " + name + "><s:Body/></s:Envelope>"},
        {"end tag of another name", "<s:Envelope xmlns:s=\"" + kEnvelopeNs + "\"><" + name + "></b></s:Envelope>"},
    };
    for (const auto& c : cases) {
        ASSERT_FALSE(nvfuzz::JudgeAnswer(c.answer).acceptable) << c.description;
        EXPECT_TRUE(FAILED(nvfuzz::DeliverInMemory(c.answer).hr)) << c.description;
    }
}

}  // namespace
