#include "support/invariants.hpp"

#include <gtest/gtest.h>

#include "command/keys.hpp"
#include "support/editor_fixture.hpp"

namespace pelmo::test {
namespace {

class Invariants : public EditorTest {
protected:
    void SetUp() override {
        EditorTest::SetUp();
        set_buffer_lines({"one", "two", "three"});
    }
    void TearDown() override { reset_key_table(); }
    void expect_broken(const std::string& words) {
        const std::string broken = broken_invariant();
        EXPECT_NE(broken.find(words), std::string::npos) << broken;
    }
    Window* wp() { return editor.current_window; }
};

TEST_F(Invariants, HoldAfterStartUp) {
    EXPECT_EQ(broken_invariant(), "");
}

TEST_F(Invariants, FindDotOffsetBeyondItsLine) {
    wp()->dot_offset = 4;
    expect_broken("dot has offset 4 on a line of 3");
}

TEST_F(Invariants, FindMarkOnTheHeaderWithAnOffset) {
    wp()->mark_line = editor.current_buffer->header;
    wp()->mark_offset = 1;
    expect_broken("mark has offset 1");
}

TEST_F(Invariants, FindDotOnAnotherBuffersLine) {
    wp()->dot_line = editor.list_buffer->header;
    expect_broken("dot is not a line of the buffer");
}

TEST_F(Invariants, FindBrokenBackLink) {
    nth_line(1)->set_prev(nth_line(2));
    expect_broken("line 1: next's prev is not the line");
}

TEST_F(Invariants, FindWindowsThatDoNotTileTheScreen) {
    wp()->rows = 22;
    expect_broken("last mode line is on row 22");
}

TEST_F(Invariants, FindWrongWindowCount) {
    editor.current_buffer->window_count = 2;
    expect_broken("window_count 2 but 1 windows");
}

TEST_F(Invariants, FindCurrentBufferNotShown) {
    editor.current_buffer = editor.list_buffer;
    expect_broken("is not the current window's");
}

TEST_F(Invariants, FindKeyBoundTwiceAndMissingTerminator) {
    key_table[104] = key_table[0];
    expect_broken("bound twice (again in slot 105)");
    for (std::size_t slot = 0; slot < key_table.size(); ++slot) {
        key_table[slot] = {static_cast<std::uint16_t>(slot + 1), key_table[0].command};
    }
    expect_broken("no terminator");
}

}  // namespace
}  // namespace pelmo::test
