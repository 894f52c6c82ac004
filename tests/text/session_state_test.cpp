/*
 * Checks that reset_session_state returns each SessionState object to the default value of its
 * type and frees the memory it had grown.
 */
#include "text/session_state.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pelmo {
namespace {

struct Settings {
    int width = 8;
    std::string name = "first";
};

// Both objects live at namespace scope and are reached through the arrow operator; one reset call
// must restore both.
SessionState<Settings> settings;
SessionState<std::vector<int>> numbers;

TEST(SessionState, ResetGivesEveryModuleItsFirstValueBack) {
    settings->width = 2;
    settings->name = "changed";
    numbers->assign(1000, 7);
    reset_session_state();
    EXPECT_EQ(settings->width, 8);
    EXPECT_EQ(settings->name, "first");
    EXPECT_TRUE(numbers->empty());
    EXPECT_EQ(numbers->capacity(), 0U) << "the memory goes with the session";
}

}  // namespace
}  // namespace pelmo
