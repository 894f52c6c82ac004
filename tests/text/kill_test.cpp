/*
 * Checks the kill buffer, which is shared state. kill_append adds one byte and answers TRUE, or
 * FALSE once KILL_LIMIT bytes are held. kill_char_at answers the byte at an index, or -1 outside
 * the held bytes. The buffer grows in KILL_BLOCK steps without losing bytes.
 */
#include "text/kill.hpp"

#include <gtest/gtest.h>

#include "text/records.hpp"

namespace pelmo {
namespace {

class KillBuffer : public testing::Test {
protected:
    // The buffer is global, so it is cleared before and after each test to keep tests from seeing
    // each other's bytes.
    void SetUp() override { kill_clear(); }
    void TearDown() override { kill_clear(); }
};

TEST_F(KillBuffer, StartsEmptyAndAnswersMinusOneOutside) {
    EXPECT_EQ(kill_char_at(0), -1);
    EXPECT_EQ(kill_char_at(-1), -1);
    ASSERT_EQ(kill_append('a'), TRUE);
    EXPECT_EQ(kill_char_at(0), 'a');
    EXPECT_EQ(kill_char_at(1), -1);
    EXPECT_EQ(kill_char_at(-1), -1);
}

TEST_F(KillBuffer, HoldsEveryByteValue) {
    for (int ch = 0; ch < 256; ++ch) ASSERT_EQ(kill_append(ch), TRUE);
    for (int ch = 0; ch < 256; ++ch) EXPECT_EQ(kill_char_at(ch), ch);
}

TEST_F(KillBuffer, GrowsInBlocksKeepingItsBytes) {
    // KILL_BLOCK + 1 bytes force one step of growth past the first block.
    for (int i = 0; i < KILL_BLOCK + 1; ++i) ASSERT_EQ(kill_append('a' + i % 26), TRUE);
    for (int i = 0; i < KILL_BLOCK + 1; ++i) ASSERT_EQ(kill_char_at(i), 'a' + i % 26) << i;
}

TEST_F(KillBuffer, StopsAtItsLimitKeepingWhatItHolds) {
    for (int i = 0; i < KILL_LIMIT; ++i) ASSERT_EQ(kill_append('x'), TRUE) << i;
    // A refused byte leaves all KILL_LIMIT held bytes in place.
    EXPECT_EQ(kill_append('y'), FALSE);
    EXPECT_EQ(kill_char_at(KILL_LIMIT - 1), 'x');
    EXPECT_EQ(kill_char_at(KILL_LIMIT), -1);
}

TEST_F(KillBuffer, ClearEmptiesIt) {
    kill_append('a');
    kill_clear();
    EXPECT_EQ(kill_char_at(0), -1);
    EXPECT_EQ(kill_append('b'), TRUE);
    EXPECT_EQ(kill_char_at(0), 'b');
}

}  // namespace
}  // namespace pelmo
