#include "platform/swappable_calls.h"

#include <gtest/gtest.h>

namespace {

struct Calls {
    int (*answer)();
};

int System() { return 1; }
int Outer() { return 2; }
int Inner() { return 3; }

const Calls kSystem = {&System};
const Calls kOuter = {&Outer};
const Calls kInner = {&Inner};

Plinth::SwappableCalls<Calls> g_calls{kSystem};

using Replacement = Plinth::SwappableCalls<Calls>::ScopedReplacement;

// A fixture that replaces a table inside a test that already replaced it
// must hand back the test's table, not the system's.
TEST(SwappableCallsTest, ReplacementsNestAndEachRestoresTheTableBeforeIt) {
    EXPECT_EQ(g_calls.Active().answer(), 1);
    {
        Replacement outer(g_calls, kOuter);
        EXPECT_EQ(g_calls.Active().answer(), 2);
        {
            Replacement inner(g_calls, kInner);
            EXPECT_EQ(g_calls.Active().answer(), 3);
        }
        EXPECT_EQ(g_calls.Active().answer(), 2);
    }
    EXPECT_EQ(g_calls.Active().answer(), 1);
}

}  // namespace
