/*
 * Tests LongWork, which a long operation polls via go_on(done). Typing ^G makes go_on return false
 * for that work and for every LongWork still alive around it, writes "[Aborted]" and consumes only
 * the ^G. After about a second it shows progress on the message row, and that row is cleared when
 * the object is destroyed.
 */
#include "display/long_work.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "support/editor_fixture.hpp"

namespace pelmo::test {
namespace {

using Clock = std::chrono::steady_clock;

class LongWorkTest : public EditorTest {
protected:
    void SetUp() override {
        EditorTest::SetUp();
        terminal.key_waiting = true;  // typed keys wait while the work runs
    }

    /// Steps `work` until it says stop or `limit` has passed; whether it said stop.
    static bool run_until_stopped(LongWork& work, Clock::duration limit) {
        // The wall-clock bound ends a work that never stops; the loop counter is passed as the
        // number of steps done.
        const Clock::time_point end = Clock::now() + limit;
        for (long long done = 0; Clock::now() < end; ++done) {
            if (!work.go_on(done)) return true;
        }
        return false;
    }

    std::string message_row() { return terminal.screen().row(terminal.screen().rows() - 1); }
};

TEST_F(LongWorkTest, ControlGStopsTheWorkAndEveryWorkAroundIt) {
    terminal.add_keys(
        "\x07"
        "after");
    {
        // The inner object lives inside the outer one's scope. Once ^G stops the inner, the
        // outer's next go_on is false too, while a LongWork made after both is not affected.
        LongWork outer("Outer", "steps", 0);
        {
            LongWork inner("Inner", "steps", 0);
            EXPECT_TRUE(run_until_stopped(inner, std::chrono::seconds(5)));
        }
        EXPECT_FALSE(outer.go_on(1)) << "the work around it stops too";
        EXPECT_EQ(message_row(), "[Aborted]");
    }
    EXPECT_EQ(terminal.keys_left(), 5u) << "the keys after ^G stay";
    LongWork next("Next", "steps", 0);
    EXPECT_TRUE(next.go_on(1000)) << "the next work starts afresh";
}

TEST_F(LongWorkTest, OtherKeysDoNotStopIt) {
    terminal.add_keys("ab");
    LongWork work("Work", "steps", 0);
    EXPECT_FALSE(run_until_stopped(work, std::chrono::milliseconds(300)));
    EXPECT_EQ(terminal.keys_left(), 2u);
}

TEST_F(LongWorkTest, ShowsHowFarItHasComeAfterASecondAndClearsThatAtTheEnd) {
    {
        // A billion steps cannot finish in 1.3 seconds, so the progress message is still shown.
        // Only its shape is checked because the count depends on speed.
        LongWork work("Counting", "things", 1'000'000'000);
        run_until_stopped(work, std::chrono::milliseconds(1300));
        const std::string shown = message_row();
        EXPECT_EQ(shown.rfind("[Counting: ", 0), 0u) << shown;
        EXPECT_NE(shown.find(" of 1000000000 things, "), std::string::npos) << shown;
        EXPECT_EQ(shown.back(), ']');
    }
    EXPECT_EQ(message_row(), "");
}

}  // namespace
}  // namespace pelmo::test
