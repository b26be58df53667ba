// Answers that once killed the process inside the XML reader: Wine's reader
// formats the message of a fatal parse error into a fixed 1024-byte buffer,
// and a message that quotes a long name overruns it. Found by the answer
// fuzzer (seed kDefaultFuzzSeed, mutants 3124 and 4870), and the same
// with a namespace name that is no URI. A program of its own, so that a crash
// fails these cases and no others.
#include "answer_delivery.h"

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
        {"namespace name that is no URI",
         "<s:Envelope xmlns:s=\"" + kEnvelopeNs + "\" xmlns:u=\"" + std::string(1000, '`') + "\"><s:Body/></s:Envelope>"},
    };
    // The call may fail (the last one is well-formed, but no answer has such
    // a name); the process must live to say so.
    for (const auto& c : cases) EXPECT_TRUE(FAILED(nvfuzz::DeliverInMemory(c.answer).hr)) << c.description;
}

}  // namespace
