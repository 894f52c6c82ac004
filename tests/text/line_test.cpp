/*
 * Checks the editor's line store. Allocation rounds sizes up to blocks of 16. Insertion grows a
 * line in place or replaces it with a bigger copy, a line break splits a line and deletion joins
 * lines, and killed text goes to the kill buffer. Each test builds buffer text with the fixture,
 * places the current window's dot, runs one edit, then checks the text, the capacities and each
 * window's dot, mark and top line, since an edit must move them onto the lines and offsets that
 * now hold their text.
 */
#include "text/line.hpp"

#include <gtest/gtest.h>

#include "support/editor_fixture.hpp"
#include "text/kill.hpp"

namespace pelmo::test {
namespace {

class LineStorage : public EditorTest {
protected:
    /// A second window on the current buffer with the given dot; the current window stays.
    Window* second_window(Line* dot_line, int dot_offset) {
        auto* wp = new Window;
        wp->buffer = editor.current_buffer;
        wp->top_line = editor.current_buffer->header->next();
        wp->dot = {dot_line, dot_offset};
        wp->rows = 5;
        editor.current_window->next = wp;
        ++editor.current_buffer->window_count;
        return wp;
    }
    void put_dot(Line* line, int offset) { editor.current_window->dot = {line, offset}; }
    Window* current() { return editor.current_window; }
    std::vector<std::string> lines() { return buffer_lines(editor.current_buffer); }
};

// Capacity is the used size rounded up to a multiple of 16, with 16 as the least: 0 and 1 both
// give 16, 17 gives 32 and 254 gives 256.
TEST_F(LineStorage, CapacityIsUsedRoundedUpToBlocks) {
    const struct {
        int used, capacity;
    } cases[] = {
        {0,   16 },
        {1,   16 },
        {16,  16 },
        {17,  32 },
        {20,  32 },
        {254, 256}
    };
    for (const auto& c : cases) {
        Line* line = line_alloc(c.used);
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(line->capacity, c.capacity) << "used " << c.used;
        EXPECT_EQ(line->used, c.used);
    }
}

// An empty buffer holds only its header, so typing there creates the first line; it gets the least
// capacity, 16, and links back to the header to close the ring.
TEST_F(LineStorage, TypingIntoEmptyBufferMakesFirstLine) {
    ASSERT_EQ(insert_chars(1, 'a'), TRUE);
    Line* first = editor.current_buffer->header->next();
    EXPECT_EQ(line_text(first), "a");
    EXPECT_EQ(first->capacity, 16);
    EXPECT_EQ(current()->dot.line, first);
    EXPECT_EQ(current()->dot.offset, 1);
    EXPECT_EQ(first->next(), editor.current_buffer->header);
}

TEST_F(LineStorage, TypingAtEndOfBufferStartsNewLastLine) {
    set_buffer_lines({"abc"});
    // A dot on the header stands past the last line, so the typed byte starts a new line after
    // "abc".
    put_dot(editor.current_buffer->header, 0);
    ASSERT_EQ(insert_chars(1, 'x'), TRUE);
    EXPECT_EQ(lines(), (std::vector<std::string>{"abc", "x"}));
}

TEST_F(LineStorage, InsertionGrowsByReplacementOnlyWhenFull) {
    // The first line has 16 bytes in a 16-byte block, so it has no room left; "hello" uses 5 of
    // 16.
    set_buffer_lines({"0123456789abcdef", "", "hello"});
    Line* full = nth_line(0);
    put_dot(full, 16);
    // The 17 bytes no longer fit, so a new 32-byte line replaces the old one and the dot follows
    // it.
    ASSERT_EQ(insert_chars(1, '!'), TRUE);
    EXPECT_NE(current()->dot.line, full) << "a full line is replaced";
    EXPECT_EQ(current()->dot.line->capacity, 32);
    EXPECT_EQ(line_text(nth_line(0)), "0123456789abcdef!");

    put_dot(nth_line(1), 0);
    // An empty line inserted with 20 bytes also needs a new 32-byte block.
    ASSERT_EQ(insert_chars(20, 'y'), TRUE);
    EXPECT_EQ(current()->dot.line->capacity, 32);

    Line* small = nth_line(2);
    put_dot(small, 5);
    ASSERT_EQ(insert_chars(1, '?'), TRUE);
    EXPECT_EQ(current()->dot.line, small) << "a line with room grows in place";
    EXPECT_EQ(line_text(small), "hello?");
}

// A line that keeps growing past LONG_LINE bytes, by insertions or by joins, takes room to spare
// and then grows in place: each growth copies it, so growing it n times must not copy it n times.
TEST_F(LineStorage, LongLinesTakeRoomToSpareWhenTheyGrow) {
    const std::string long_text(LONG_LINE, 'x');
    const std::string short_text(LONG_LINE - 32, 'x');
    // For the short text, LONG_LINE - 31 bytes round up to LONG_LINE - 16, with no spare room
    // beyond the block.
    const struct {
        const char* what;
        std::vector<std::string> lines;
        bool join;  // else one byte is inserted at the end of the first line
        int capacity;
    } cases[] = {
        {"a short line grows exactly",   {short_text, "ab"}, false, LONG_LINE - 16},
        {"a short join is exact",        {short_text, "ab"}, true,  LONG_LINE - 16},
 // 4097 bytes and half as many again, rounded up to 16; 4098 likewise.
        {"a long line takes half again", {long_text, "ab"},  false, 6160          },
        {"a long join takes half again", {long_text, "ab"},  true,  6160          },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        set_buffer_lines(c.lines);
        put_dot(nth_line(0), nth_line(0)->used);
        ASSERT_EQ(c.join ? delete_line_break() : insert_chars(1, 'y'), TRUE);
        Line* grown = nth_line(0);
        EXPECT_EQ(grown->capacity, c.capacity);
        const std::string text = c.lines[0] + (c.join ? "ab" : "y");
        EXPECT_EQ(line_text(grown), text);
        // Filling the room left keeps the line where it is.
        ASSERT_EQ(insert_chars(grown->capacity - grown->used, 'z'), TRUE);
        EXPECT_EQ(nth_line(0), grown);
    }
}

// Only positions strictly after the insertion point shift by the inserted count, plus the current
// window's dot: the current mark and the other dot at offset 3 stay, while the other mark goes
// from 5 to 7.
TEST_F(LineStorage, InsertionMovesOnlyCurrentDotPastNewText) {
    set_buffer_lines({"abcdef"});
    Line* line = nth_line(0);
    put_dot(line, 3);
    current()->mark = {line, 3};
    Window* other = second_window(line, 3);
    other->mark = {line, 5};
    ASSERT_EQ(insert_chars(2, 'x'), TRUE);
    EXPECT_EQ(line_text(nth_line(0)), "abcxxdef");
    EXPECT_EQ(current()->dot.offset, 5);
    EXPECT_EQ(current()->mark.offset, 3);
    EXPECT_EQ(other->dot.offset, 3);
    EXPECT_EQ(other->mark.offset, 7);
}

// Filling the full 16-byte line forces a replacement, and the other window's dot and top line must
// be moved onto the new line; its dot at 10 becomes 11 after one byte goes in at 0.
TEST_F(LineStorage, ReplacedLineCarriesEveryWindowAlong) {
    set_buffer_lines({"0123456789abcdef"});
    Line* line = nth_line(0);
    put_dot(line, 0);
    Window* other = second_window(line, 10);
    other->top_line = line;
    ASSERT_EQ(insert_chars(1, '-'), TRUE);
    Line* fresh = nth_line(0);
    EXPECT_EQ(other->dot.line, fresh);
    EXPECT_EQ(other->top_line, fresh);
    EXPECT_EQ(other->dot.offset, 11);
}

// A split puts the text before the dot on a new line ahead of the old one and leaves the old line
// with the rest, so the dot stays on the old line at offset 0.
TEST_F(LineStorage, SplitAtStartAndAtEnd) {
    set_buffer_lines({"abc"});
    Line* old = nth_line(0);
    put_dot(old, 0);
    ASSERT_EQ(insert_newline(), TRUE);
    EXPECT_EQ(lines(), (std::vector<std::string>{"", "abc"}));
    EXPECT_EQ(current()->dot.line, old) << "the old line keeps the text after the dot";
    EXPECT_EQ(current()->dot.offset, 0);

    // At the end of "abc" the text before the dot is all of it, so "abc" moves to a new line and
    // the old line is left empty.
    put_dot(old, 3);
    ASSERT_EQ(insert_newline(), TRUE);
    EXPECT_EQ(lines(), (std::vector<std::string>{"", "abc", ""}));
    EXPECT_EQ(current()->dot.line, old);
    EXPECT_EQ(current()->dot.offset, 0);
}

// With the split at offset 3, the dot at 1 stays on the first half at 1, and the mark at 5 moves
// to the second half at 5 - 3 = 2. The top line moves to the new first line.
TEST_F(LineStorage, SplitMovesDotsAndMarksToTheirHalves) {
    set_buffer_lines({"abcdef"});
    Line* line = nth_line(0);
    put_dot(line, 3);
    Window* before = second_window(line, 1);
    before->mark = {line, 5};
    before->top_line = line;
    ASSERT_EQ(insert_newline(), TRUE);
    EXPECT_EQ(before->dot.line, nth_line(0));
    EXPECT_EQ(before->dot.offset, 1);
    EXPECT_EQ(before->mark.line, nth_line(1));
    EXPECT_EQ(before->mark.offset, 2);
    EXPECT_EQ(before->top_line, nth_line(0));
}

TEST_F(LineStorage, DeleteAcrossLineBreakFillsKillBuffer) {
    set_buffer_lines({"abcde", "xyz"});
    put_dot(nth_line(0), 3);
    // From offset 3, the three deleted characters are 'd', 'e' and the line break, so the lines
    // join and the kill buffer receives "de\n".
    ASSERT_EQ(delete_chars(3, true), TRUE);
    EXPECT_EQ(lines(), (std::vector<std::string>{"abcxyz"}));
    EXPECT_EQ(kill_text(), "de\n");
}

// With the dot on the header there is nothing to delete, so the call fails.
TEST_F(LineStorage, DeleteAtBufferEnds) {
    put_dot(editor.current_buffer->header, 0);
    EXPECT_EQ(delete_chars(1, false), FALSE) << "dot on the header";

    set_buffer_lines({"abc"});
    put_dot(nth_line(0), 3);
    // At the end of the only line nothing follows, yet the call still succeeds and the buffer is
    // not marked changed.
    EXPECT_EQ(delete_chars(1, false), TRUE);
    EXPECT_EQ(lines(), (std::vector<std::string>{"abc"}));
    EXPECT_EQ(editor.current_buffer->flags & BUF_CHANGED, 0) << "nothing was deleted";

    set_buffer_lines({"abc", ""});
    put_dot(nth_line(1), 0);
    // Deleting at the start of the empty last line removes that line, and the dot lands on the
    // header.
    EXPECT_EQ(delete_chars(1, false), TRUE);
    EXPECT_EQ(lines(), (std::vector<std::string>{"abc"}));
    EXPECT_EQ(current()->dot.line, editor.current_buffer->header);
}

TEST_F(LineStorage, KillAtEndOfLastLineKillsNothing) {
    set_buffer_lines({"abc"});
    put_dot(nth_line(0), 3);
    // The kill flag is set but no line end exists past the last line, so the call succeeds with
    // nothing saved.
    EXPECT_EQ(delete_chars(5, true), TRUE);
    EXPECT_EQ(kill_text(), "") << "no line end was removed, so none is saved";
}

// Deleting "cde" from offset 2 pulls the other dot at 4, inside the range, back to 2; the mark at
// 7, after the range, drops by 3 to 4.
TEST_F(LineStorage, DeletionMovesOtherDotsToTheDeletionPoint) {
    set_buffer_lines({"abcdefgh"});
    Line* line = nth_line(0);
    put_dot(line, 2);
    Window* inside = second_window(line, 4);
    inside->mark = {line, 7};
    ASSERT_EQ(delete_chars(3, false), TRUE);
    EXPECT_EQ(line_text(line), "abfgh");
    EXPECT_EQ(inside->dot.offset, 2);
    EXPECT_EQ(inside->mark.offset, 4);
}

// Positions on the second line move to the joined line shifted by the first line's length, 3: dot
// 2 becomes 5 and mark 20 becomes 23.
TEST_F(LineStorage, JoinMovesOtherWindowsDotAndMark) {
    set_buffer_lines({"abc", "defghijklmnopqrstuvwxyz"});
    Line* first = nth_line(0);
    Line* second = nth_line(1);
    put_dot(first, 3);
    Window* other = second_window(second, 2);
    other->top_line = second;
    other->mark = {second, 20};
    ASSERT_EQ(delete_chars(1, false), TRUE) << "joins by replacement: 26 bytes exceed 16";
    Line* joined = nth_line(0);
    EXPECT_EQ(line_text(joined), "abcdefghijklmnopqrstuvwxyz");
    EXPECT_EQ(other->dot.line, joined);
    EXPECT_EQ(other->dot.offset, 5);
    EXPECT_EQ(other->mark.offset, 23);
    EXPECT_EQ(other->top_line, joined);
    EXPECT_EQ(current()->dot.line, joined);
    EXPECT_EQ(current()->dot.offset, 3);
}

// "abc" plus "de" is 5 bytes and fits the first line's 16, so the join keeps the first line; the
// other dot at 1 on the second line becomes 3 + 1 = 4.
TEST_F(LineStorage, JoinInPlaceWhenSecondLineFits) {
    set_buffer_lines({"abc", "de"});
    Line* first = nth_line(0);
    Window* other = second_window(nth_line(1), 1);
    put_dot(first, 3);
    ASSERT_EQ(delete_chars(1, false), TRUE);
    EXPECT_EQ(nth_line(0), first);
    EXPECT_EQ(line_text(first), "abcde");
    EXPECT_EQ(other->dot.line, first);
    EXPECT_EQ(other->dot.offset, 4);
}

// The first change also sets REDRAW_MODE, and later changes set only REDRAW_EDIT. Once a second
// window shows the buffer, both windows get REDRAW_HARD.
TEST_F(LineStorage, FirstChangeRedrawsModeLineAndSharedBufferRedrawsHard) {
    set_buffer_lines({"abc"});
    put_dot(nth_line(0), 0);
    current()->redraw = 0;
    insert_chars(1, 'x');
    EXPECT_EQ(current()->redraw, REDRAW_EDIT | REDRAW_MODE);
    current()->redraw = 0;
    insert_chars(1, 'y');
    EXPECT_EQ(current()->redraw, REDRAW_EDIT);

    Window* other = second_window(nth_line(0), 0);
    current()->redraw = 0;
    insert_chars(1, 'z');
    EXPECT_EQ(current()->redraw, REDRAW_HARD);
    EXPECT_EQ(other->redraw, REDRAW_HARD);
}

// While no window shows the buffer, line_free moves the buffer's saved dot and mark to the
// following line, with the dot at offset 0.
TEST_F(LineStorage, FreeingALineMovesUndisplayedBuffersSavedPositions) {
    set_buffer_lines({"abc", "def"});
    Buffer* bp = editor.current_buffer;
    Line* first = nth_line(0);
    Line* second = nth_line(1);
    // Leave the buffer undisplayed for a moment, with its saved dot on the first line.
    bp->window_count = 0;
    bp->dot = {first, 2};
    bp->mark.line = first;
    line_free(first);
    EXPECT_EQ(bp->dot.line, second);
    EXPECT_EQ(bp->dot.offset, 0);
    EXPECT_EQ(bp->mark.line, second);
    // Restores the count for the current window, which still shows this buffer.
    bp->window_count = 1;
}

// An insertion of LINE_CAPACITY_MAX bytes fails, leaves the text as it was and reports running out
// of memory on the terminal.
TEST_F(LineStorage, HugeInsertionRunsOutOfMemoryCleanly) {
    set_buffer_lines({"abc"});
    put_dot(nth_line(0), 1);
    EXPECT_EQ(insert_chars(LINE_CAPACITY_MAX, 'x'), FALSE);
    EXPECT_EQ(lines(), (std::vector<std::string>{"abc"}));
    EXPECT_NE(terminal.output().find("Out of memory"), std::string::npos);
}

}  // namespace
}  // namespace pelmo::test
