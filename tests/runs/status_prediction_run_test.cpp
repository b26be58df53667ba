// What `NvInstruCtl status` says the next run will do, held against what that
// run then does, over the registry worlds of the whole-run tests: each event
// predicted sent is posted and gone if and only if the service accepted it;
// one skipped or kept is not posted, and one kept is still there; a launch
// starts the container with exactly the predicted query strings; a GUID key
// predicted deleted is gone when every report went as predicted.
#include "tests/instructl/tool_runner.h"
#include "tests/runs/installed_suite.h"
#include "tests/runs/program_run.h"
#include "tests/runs/suite_registry.h"
#include "tests/runs/whole_run_fixture.h"
#include "tests/support/launch_record.h"
#include "tests/support/narrow_text.h"
#include "tests/support/test_env.h"
#include "tests/wsclient/soap_test_service.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using ::testing::UnorderedElementsAreArray;

// Just enough JSON for the tool's output: ASCII, strings with \u escapes.
struct Json {
    // Kind defaults to kNull, which is also what operator[] returns for any absent member.
    enum class Kind { kNull, kBool, kNumber, kString, kArray, kObject } kind = Kind::kNull;
    bool flag = false;
    double number = 0;
    std::wstring text;
    std::vector<Json> items;
    std::map<std::wstring, Json> members;

    // An absent name yields one shared static null value. Chained lookups on missing data, such as
    // status[L"guids"].items, therefore give empty lists instead of failing.
    const Json& operator[](const std::wstring& name) const {
        static const Json missing;
        const auto found = members.find(name);
        return found == members.end() ? missing : found->second;
    }
    // This collects the text of each item; any item that is not a string contributes an empty
    // string.
    std::vector<std::wstring> Strings() const {
        std::vector<std::wstring> strings;
        for (const Json& item : items) strings.push_back(item.text);
        return strings;
    }
};

// A recursive-descent reader in which at_ is the cursor into the text. It holds a reference, so
// the text must outlive the reader.
class JsonReader {
public:
    explicit JsonReader(const std::wstring& text) : text_(text) {}

    // Reading succeeds only if one value parses and nothing but blanks follows it. For example,
    // "[1] x" fails.
    bool Read(Json& value) {
        if (!Value(value)) return false;
        Blanks();
        return at_ == text_.size();
    }

private:
    void Blanks() {
        while (at_ < text_.size() && std::wstring(L" \t\r\n").find(text_[at_]) != std::wstring::npos) ++at_;
    }
    // Blanks are skipped before the comparison, so callers need not skip them first.
    bool Take(wchar_t c) {
        Blanks();
        if (at_ >= text_.size() || text_[at_] != c) return false;
        ++at_;
        return true;
    }
    // No blanks are skipped here; Value has already skipped them. At the end of the text, compare
    // gives a nonzero result, so the match fails.
    bool Word(const wchar_t* word) {
        const std::wstring expected(word);
        if (text_.compare(at_, expected.size(), expected) != 0) return false;
        at_ += expected.size();
        return true;
    }
    bool String(std::wstring& out) {
        if (!Take(L'"')) return false;
        while (at_ < text_.size() && text_[at_] != L'"') {
            wchar_t c = text_[at_++];
            if (c == L'\\') {
                if (at_ >= text_.size()) return false;
                const wchar_t escaped = text_[at_++];
                switch (escaped) {
                    case L'n': c = L'\n'; break;
                    case L't': c = L'\t'; break;
                    case L'r': c = L'\r'; break;
                    case L'b': c = L'\b'; break;
                    case L'f': c = L'\f'; break;
                    case L'u':
                        if (at_ + 4 > text_.size()) return false;
                        c = static_cast<wchar_t>(std::stoul(text_.substr(at_, 4), nullptr, 16));
                        at_ += 4;
                        break;
                    default: c = escaped;
                }
            }
            out.push_back(c);
        }
        return Take(L'"');
    }
    bool Value(Json& value) {
        Blanks();
        if (at_ >= text_.size()) return false;
        const wchar_t c = text_[at_];
        if (c == L'"') {
            value.kind = Json::Kind::kString;
            return String(value.text);
        }
        if (c == L'{') {
            value.kind = Json::Kind::kObject;
            ++at_;
            // An empty object "{}" returns here with no members.
            if (Take(L'}')) return true;
            do {
                std::wstring name;
                if (!String(name) || !Take(L':') || !Value(value.members[name])) return false;
            } while (Take(L','));
            return Take(L'}');
        }
        if (c == L'[') {
            value.kind = Json::Kind::kArray;
            ++at_;
            if (Take(L']')) return true;
            do {
                // The item is appended before it is parsed, so nested values are built in place.
                value.items.emplace_back();
                if (!Value(value.items.back())) return false;
            } while (Take(L','));
            return Take(L']');
        }
        // A null leaves the kind at its default, kNull.
        if (Word(L"null")) return true;
        if (Word(L"true")) {
            value.kind = Json::Kind::kBool;
            value.flag = true;
            return true;
        }
        if (Word(L"false")) {
            value.kind = Json::Kind::kBool;
            return true;
        }
        const size_t start = at_;
        while (at_ < text_.size() && std::wstring(L"-+.eE0123456789").find(text_[at_]) != std::wstring::npos) ++at_;
        if (at_ == start) return false;
        value.kind = Json::Kind::kNumber;
        value.number = std::stod(text_.substr(start, at_ - start));
        return true;
    }

    const std::wstring& text_;
    size_t at_ = 0;
};

using nvrun::kGuid;
using nvrun::kLicence;
const std::wstring kRegistration = L"EVENT_V4_DEREVUV_CALL_SENT";
// A GUID key the run reaches after kGuid's.
const std::wstring kLaterGuid = L"{F3A1C2B4-8D5E-4F60-9A7B-0C1D2E3F4A5B}";

using nvtest::Narrow;

// The parameter string as it stands in the request's XML.
std::string XmlText(const std::wstring& text) {
    // Only &, < and > are escaped, after narrowing. For example, L"a<b&c" becomes "a&lt;b&amp;c",
    // and quotes stay as they are.
    std::string xml;
    for (const char c : Narrow(text)) {
        if (c == '&')
            xml += "&amp;";
        else if (c == '<')
            xml += "&lt;";
        else if (c == '>')
            xml += "&gt;";
        else
            xml.push_back(c);
    }
    return xml;
}

// The write callback fills the registry for one world, and accepts scripts the service's answers
// in post order.
struct World {
    const char* description;
    std::function<void()> write;
    // The service's answer to each post, in order: accepted or refused.
    std::vector<bool> accepts;
};

class StatusPrediction : public nvrun::WholeRunTest {
protected:
    // The installed support tool's `status --json`, started as the program
    // is (System folder as current folder).
    Json Status() {
        instructltest::ToolRunOptions options;
        options.tool = nvrun::SuitePaths::SupportTool();
        options.currentFolder = nvrun::SuitePaths::SystemFolder();
        const instructltest::ToolRun run = instructltest::RunTool({L"status", L"--json"}, options);
        // The tool must exit with 0 and write nothing to its error output, whatever world it is
        // shown.
        EXPECT_EQ(0u, run.exitCode);
        // Whatever the tool has to say, it says in its JSON.
        EXPECT_EQ(L"", run.error);
        Json status;
        // On a parse failure the raw output is printed, and the partly filled value is still
        // returned.
        EXPECT_TRUE(JsonReader(run.out).Read(status)) << Narrow(run.out);
        return status;
    }

    // Checks the run that followed `status` against its prediction.
    void Compare(const Json& status, const World& world) {
        std::vector<std::string> requests;
        const int posted = service_->Count();
        // All posts of the run are collected up front, so each predicted send can be matched to
        // its request.
        for (int i = 0; i < posted; ++i) requests.push_back(service_->Request(i));
        size_t predictedPosts = 0;
        for (const Json& guid : status[L"guids"].items) {
            // Whether every send of this GUID key went as predicted.
            bool asPredicted = true;
            const std::wstring guidName = guid[L"guid"].text;
            const bool guidGone = !nvrun::KeyExists(nvrun::GuidKeyPath(guidName));
            for (const Json& event : guid[L"events"].items) {
                const std::wstring name = event[L"event"].text;
                const std::wstring action = event[L"action"].text;
                SCOPED_TRACE(Narrow(name + L": " + action));
                const bool gone = !nvrun::KeyExists(nvrun::EventKeyPath(guidName, name));
                // An event is matched to the first request carrying its Event_Code element.
                const std::string code = "<Event_Code>" + Narrow(name) + "</Event_Code>";
                const auto request = std::find_if(requests.begin(), requests.end(), [&code](const std::string& r) {
                    return r.find(code) != std::string::npos;
                });
                const bool wasPosted = request != requests.end();
                if (action == L"send") {
                    ++predictedPosts;
                    // Because this is an ASSERT, a missing post ends the whole comparison for this
                    // world.
                    ASSERT_TRUE(wasPosted) << "predicted sent, not posted";
                    EXPECT_NE(std::string::npos,
                              request->find("<Params>" + XmlText(event[L"parameters"].text) + "</Params>"))
                        << *request;
                    const size_t index = static_cast<size_t>(request - requests.begin());
                    // The request's position among the posts indexes the scripted answers, and any
                    // post beyond the script counts as refused. For example, with accepts {true,
                    // false}, the second post is refused and its key must stay.
                    const bool accepted = index < world.accepts.size() && world.accepts[index];
                    EXPECT_EQ(accepted, gone) << "gone if and only if accepted";
                    // asPredicted stays true only while every send under this GUID key was
                    // accepted.
                    asPredicted = asPredicted && accepted;
                } else if (action == L"skip") {
                    EXPECT_FALSE(wasPosted) << "predicted skipped, posted";
                    // A skipped event is never posted; it is deleted only together with its GUID
                    // key.
                    EXPECT_EQ(guidGone, gone) << "a skipped event goes with its GUID key";
                } else if (action == L"keep") {
                    EXPECT_FALSE(wasPosted) << "predicted kept, posted";
                    EXPECT_FALSE(gone) << "predicted kept, gone";
                } else if (action == L"launch") {
                    EXPECT_FALSE(wasPosted) << "predicted launched, posted";
                    EXPECT_TRUE(gone) << "launched and still there";
                } else {
                    ADD_FAILURE() << "an action this world does not expect";
                }
            }
            // A GUID key predicted deleted must be gone exactly when all its sends were accepted.
            // A key with no sends keeps asPredicted true, so it must be gone.
            if (guid[L"deleted"].flag)
                EXPECT_EQ(asPredicted, guidGone) << Narrow(guidName) << " predicted deleted";
            else
                EXPECT_FALSE(guidGone) << Narrow(guidName) << " predicted kept, gone";
        }
        // Any post not named as a send in the prediction makes the counts differ.
        EXPECT_EQ(predictedPosts, requests.size()) << "posts the prediction did not name";
    }

    // The container starts `status` predicts: one per code not started by
    // an earlier run, with its query string.
    static std::vector<std::wstring> PredictedStarts(const Json& status) {
        // Codes pair with queryStrings by index, and codes listed in startedEarlier are left out.
        // For example, codes [20, 30] with earlier [20] give one start, built from queries[1].
        std::vector<std::wstring> starts;
        for (const Json& guid : status[L"guids"].items)
            for (const Json& event : guid[L"events"].items) {
                if (event[L"action"].text != L"launch") continue;
                const std::vector<std::wstring> codes = event[L"codes"].Strings();
                const std::vector<std::wstring> queries = event[L"queryStrings"].Strings();
                const std::vector<std::wstring> earlier = event[L"startedEarlier"].Strings();
                // A size mismatch is reported, and pairing then stops at the shorter list.
                EXPECT_EQ(codes.size(), queries.size());
                for (size_t i = 0; i < codes.size() && i < queries.size(); ++i)
                    if (std::find(earlier.begin(), earlier.end(), codes[i]) == earlier.end())
                        starts.push_back(ContainerCommandLine(queries[i]));
            }
        return starts;
    }
};

TEST_F(StatusPrediction, TheRunDoesWhatStatusPredicted) {
    using nvrun::EventKeyPath;
    using nvrun::SetDword;
    using nvrun::SetString;
    const BYTE bytes[] = {1, 2, 3};
    // This writes both licence values under kGuid's licence event key, as an accept string and a
    // decline DWORD.
    const auto licence = [](const wchar_t* accept, DWORD decline) {
        SetString(EventKeyPath(kGuid, kLicence), L"LogAccept", accept);
        SetDword(EventKeyPath(kGuid, kLicence), L"LogDecline", decline);
    };
    const World worlds[] = {
        {"an ordinary event, sent and deleted", [] { SetDword(EventKeyPath(kGuid, L"E"), L"n", 5); }, {true}},
        {"a send the service refuses",
         [] {
             SetDword(EventKeyPath(kGuid, L"E1"), L"n", 1);
             SetString(EventKeyPath(kGuid, L"E2"), L"s", L"two");
         },
         {true, false}},
        {"a refused send under one GUID key, every send accepted under the next",
         [] {
             SetDword(EventKeyPath(kGuid, L"E1"), L"n", 1);
             SetString(EventKeyPath(kGuid, L"E2"), L"s", L"two");
             SetDword(EventKeyPath(kLaterGuid, L"E"), L"n", 3);
         },
         {true, false, true}},
        {"an event without named values beside a sent one",
         [] {
             SetDword(EventKeyPath(kGuid, L"E"), L"n", 5);
             SetString(EventKeyPath(kGuid, L"Unnamed"), L"", L"default only");
         },
         {true}},
        {"an event with values of types that cannot be sent",
         [&bytes] {
             SetDword(EventKeyPath(kGuid, L"E"), L"n", 5);
             nvrun::SetValue(EventKeyPath(kGuid, L"Binary"), L"b", REG_BINARY, bytes, sizeof bytes);
         },
         {true}},
        {"an event key the run cannot open",
         [] {
             SetDword(EventKeyPath(kGuid, L"E"), L"n", 5);
             SetDword(EventKeyPath(kGuid, L"Locked"), L"n", 6);
             // Read-only access is meant to keep the run from opening this key, while E beside it
             // is still sent.
             nvrun::AllowReadingOnly(EventKeyPath(kGuid, L"Locked"));
         },
         {true}},
        {"licence and registration codes, the Internet assumed there",
         [&licence] {
             nvrun::SuiteRegistry::SetInstruVersion(L"1");
             licence(L"1", 2);
             SetDword(EventKeyPath(kGuid, kRegistration), L"IsRegistrationCallSent", 1);
         },
         {}},
        {"a licence code started by an earlier run with the same query string",
         [&licence] {
             nvrun::SuiteRegistry::SetInstruVersion(L"1");
             licence(L"1", 2);
             // A LaunchesStarted value named "20" records code 20 as already started with this
             // query string, so that code is expected to be left out of the predicted starts.
             SetString(EventKeyPath(kGuid, kLicence) + L"\\LaunchesStarted", L"20",
                       L"/context=10 /event=20  /affid=1234-99 /lcid=1033 /wuiv=8.0");
         },
         {}},
        {"a licence key without codes",
         [&licence] {
             nvrun::SuiteRegistry::SetInstruVersion(L"1");
             licence(L"0", 0);
         },
         {}},
        {"a licence code with the Internet assumed away",
         [&licence] {
             nvrun::SuiteRegistry::SetInstruVersion(L"1");
             nvrun::SuiteRegistry::SetAssumeConnected(0);
             licence(L"1", 0);
         },
         {}},
        {"a GUID key without events", [] { nvrun::CreateKey(nvrun::GuidKeyPath(kGuid)); }, {}},
        {"the licence key sent when the version is not 1",
         [&licence] {
             nvrun::SuiteRegistry::SetInstruVersion(L"2");
             licence(L"1", 0);
         },
         {true}},
    };
    for (const World& world : worlds) {
        SCOPED_TRACE(world.description);
        // The registry setup is scoped to one world per loop pass and points the suite at the test
        // service.
        nvrun::SuiteRegistry registry(ServiceUrl());
        world.write();
        // Earlier requests and answers are cleared before this world's answers are scripted, so
        // post indexes start at 0.
        ASSERT_TRUE(service_->Reset());
        for (const bool accepted : world.accepts)
            ASSERT_TRUE(service_->Script(accepted ? ResponseAccepted() : ResponseFault()));

        // The status is taken before the run, so it predicts from the same registry the run will
        // then see.
        const Json status = Status();
        ASSERT_EQ(Json::Kind::kArray, status[L"guids"].kind);
        ASSERT_FALSE(status[L"guids"].items.empty()) << "the world's GUID key is not shown";
        const std::vector<std::wstring> starts = PredictedStarts(status);

        nvrun::RunOptions options;
        // The run is told how many container starts to expect, and it waits for launches only when
        // at least one is predicted.
        options.launches = starts.size();
        options.launchWaitMs = starts.empty() ? 0 : kLaunchWaitMs;
        EXPECT_EQ(0u, Run(options));

        std::vector<std::wstring> started;
        for (const nvtest::LaunchRecord& launch : launches_) started.push_back(launch.commandLine);
        // Starts are compared as unordered command lines, since their order is not part of the
        // prediction.
        EXPECT_THAT(started, UnorderedElementsAreArray(starts));
        Compare(status, world);
    }
}

}  // namespace
