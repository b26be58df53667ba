/*
 * Checks that RunInternetPresence calls its check until the check answers something other than 1.
 * After that, each later Ask returns that answer again without calling the check.
 */
#include "connectivity/run_presence.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The answers the scripted check gives, one per call, and how often it ran.
std::vector<int32_t> g_answers;
size_t g_checks = 0;

// Calls past the scripted answers return 99, so an unexpected extra check shows up in the answers
// given.
int32_t ScriptedCheck() {
    const int32_t answer = g_checks < g_answers.size() ? g_answers[g_checks] : 99;
    ++g_checks;
    return answer;
}

TEST(RunInternetPresence, AnAnswerOtherThanPresentIsTheRunsLastCheck) {
    const struct {
        const char* description;
        std::vector<int32_t> script;
        std::vector<int32_t> given;  // to four events in a row
        size_t checks;
    } cases[] = {
        {"not present", {0}, {0, 0, 0, 0}, 1},
        {"unknown", {-1}, {-1, -1, -1, -1}, 1},
        {"present every time", {1, 1, 1, 1}, {1, 1, 1, 1}, 4},
        {"present, then lost", {1, 1, 0}, {1, 1, 0, 0}, 3},
    };
    for (const auto& c : cases) {
        g_answers = c.script;
        g_checks = 0;
        // A fresh object for each case makes sure that no answer from an earlier case is kept.
        connectivity::RunInternetPresence presence(&ScriptedCheck);
        std::vector<int32_t> given;
        for (size_t event = 0; event < c.given.size(); ++event) given.push_back(presence.Ask());
        EXPECT_EQ(given, c.given) << c.description;
        EXPECT_EQ(g_checks, c.checks) << c.description;
    }
}

}  // namespace
