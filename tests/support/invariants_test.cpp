/*
 * Tests the invariant checker by starting from a fresh editor whose buffer holds three lines,
 * breaking one rule at a time, and expecting the checker's message to contain given words. Some
 * cases chain two faults, restoring the first before making the second, since only the first fault
 * found is reported. BufferOrder is tested over a sequence of calls, because its verdict depends
 * on what earlier calls saw. The screen test updates the display first, then changes the images
 * and the flags step by step.
 */
#include "support/invariants.hpp"

#include <gtest/gtest.h>

#include "buffers/buffer.hpp"
#include "command/keys.hpp"
#include "display/screen.hpp"
#include "support/editor_fixture.hpp"

namespace pelmo::test {
namespace {

class Invariants : public EditorTest {
protected:
    void SetUp() override {
        EditorTest::SetUp();
        // Gives positions real lines to sit on, so offsets and links can be broken on them.
        set_buffer_lines({"one", "two", "three"});
    }
    // Restores the bindings that tests overwrite, so the next test starts from the standard table.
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
    // Line "one" has 3 bytes, so offset 3 would pass and 4 is the first offset beyond it.
    wp()->dot.offset = 4;
    expect_broken("dot has offset 4 on a line of 3");
}

TEST_F(Invariants, FindMarkOnTheHeaderWithAnOffset) {
    wp()->mark = {editor.current_buffer->header, 1};
    expect_broken("mark has offset 1");
}

TEST_F(Invariants, FindDotOnAnotherBuffersLine) {
    wp()->dot.line = editor.list_buffer->header;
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
    key_table->slots[104] = key_table->slots[0];
    expect_broken("bound twice (again in slot 105)");
    for (std::size_t slot = 0; slot < key_table->slots.size(); ++slot) {
        // Every slot gets a command and a distinct code 1, 2, 3 and so on, so there is neither a
        // duplicate nor a terminator.
        key_table->slots[slot] = {static_cast<std::uint16_t>(slot + 1),
                                  key_table->slots[0].command};
    }
    expect_broken("no terminator");
}

TEST_F(Invariants, FindBindingAfterTheTerminatorAndTwoBuffersOfOneName) {
    key_table->slots[110] = key_table->slots[0];
    expect_broken("slot 111 is used after the terminator");
    reset_key_table();
    // Gives the list buffer the name of the start-up buffer.
    copy_text(editor.list_buffer->name, BUFFER_NAME_SIZE, "main");
    expect_broken("two buffers are named \"main\"");
}

TEST_F(Invariants, FindMacroPlayedPastItsEnd) {
    editor.macro_play_pos = MACRO_SIZE + 1;
    expect_broken("played at entry 257");
}

Buffer* add_buffer(const char* name) {
    return lookup_buffer(name, true, 0);
}

/// Puts the last buffer of the list at its head, as a misplaced insertion would.
void move_last_buffer_first() {
    Buffer** link = &editor.buffer_list;
    while ((*link)->next != nullptr) link = &(*link)->next;
    Buffer* last = *link;
    *link = nullptr;
    last->next = editor.buffer_list;
    editor.buffer_list = last;
}

TEST_F(Invariants, BufferOrderHoldsUntilARenameOrARemovalIsSeen) {
    struct Case {
        const char* what;
        void (*change)(Buffer* b);
        bool still_checked;
    };
    const Case cases[] = {
        {"nothing",        [](Buffer*) {},                                               true },
        {"b renamed to z", [](Buffer* b) { copy_text(b->name, BUFFER_NAME_SIZE, "z"); }, false},
        {"b removed",      [](Buffer* b) { remove_buffer(b); },                          false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case needs a fresh editor and a fresh BufferOrder, because unknown_ never clears
        // once set.
        reset_editor(terminal);
        BufferOrder order;
        Buffer* b = add_buffer("b");
        add_buffer("c");
        // The first call sees b and c placed in order, so it reports nothing and records their
        // names.
        EXPECT_EQ(order.broken(), "");
        c.change(b);
        EXPECT_EQ(order.broken(), "");
        // Puts the list out of order, which only a checker still trusting the order reports.
        move_last_buffer_first();
        const std::string broken = order.broken();
        EXPECT_EQ(broken.empty(), !c.still_checked) << broken;
    }
}

// Start-up names the current buffer after the first file before any check has seen it.
TEST_F(Invariants, BufferOrderIsNotAskedOfAListRenamedBeforeTheFirstCheck) {
    BufferOrder order;
    // b is renamed before any check and c is then placed by the names it meets, so the first check
    // may find the list out of order and stop checking it.
    copy_text(add_buffer("b")->name, BUFFER_NAME_SIZE, "z");
    add_buffer("c");
    EXPECT_EQ(order.broken(), "");
    move_last_buffer_first();
    EXPECT_EQ(order.broken(), "");
}

TEST_F(Invariants, FindScreenRowsThatDisagree) {
    // Brings both images and the terminal into agreement before each change below.
    update_screen();
    EXPECT_EQ(broken_screen_invariant(terminal.screen()), "");
    virtual_screen()[1].text[0] = 'X';
    EXPECT_NE(broken_screen_invariant(terminal.screen()).find("row 1 is not marked"),
              std::string::npos);
    virtual_screen()[1].flags |= ROW_CHANGED;
    EXPECT_EQ(broken_screen_invariant(terminal.screen()), "");
    // Both images change but the terminal does not, so only the comparison with the terminal can
    // fail.
    physical_screen()[2].text[0] = 'Y';
    virtual_screen()[2].text[0] = 'Y';
    EXPECT_NE(broken_screen_invariant(terminal.screen())
                  .find("row 2 shows \"three\" where the physical screen has \"Yhree\""),
              std::string::npos);
    editor.screen_garbled = true;
    EXPECT_EQ(broken_screen_invariant(terminal.screen()), "");
}

}  // namespace
}  // namespace pelmo::test
