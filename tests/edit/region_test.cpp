/*
 * Tests compute_region and the commands built on it: kill, copy and the two case changes. The
 * Regions fixture places dot and mark by line number, with one past the last line naming the
 * end-of-buffer position, and reads back the lines, the changed flag and the message row. Region
 * sizes count one for each line end, so "abc" and "defg" span 9 from start to end.
 */
#include "edit/region.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/editor_fixture.hpp"
#include "support/text_kind.hpp"
#include "text/kill.hpp"
#include "text/line.hpp"

namespace pelmo::test {
namespace {

class Regions : public EditorTest {
protected:
    /// Dot and mark by line number (the end-of-buffer position when past the last line).
    void put_dot(int line, int offset) { editor.current_window->dot = {nth_line(line), offset}; }
    void put_mark(int line, int offset) { editor.current_window->mark = {nth_line(line), offset}; }
    std::vector<std::string> lines() { return buffer_lines(editor.current_buffer); }
    bool changed() { return (editor.current_buffer->flags & BUF_CHANGED) != 0; }
    std::string message_row() { return terminal.screen().row(24); }
};

// For example, the dot at (0, 1) and the mark at (1, 2) give "bc", a line end and "de": size 5.
// From the end of "abc" to the start of "defg" only the line end is covered, so the size is 1.
// From the end of "defg" to the end of the buffer only the last line end is covered, also 1.
TEST_F(Regions, RegionRunsFromTheEarlierOfDotAndMark) {
    const struct {
        const char* what;
        int dot_line, dot_offset, mark_line, mark_offset;
        int line, offset, size;
    } cases[] = {
        {"mark after the dot",            0, 1, 1, 2, 0, 1, 5},
        {"mark before the dot",           1, 2, 0, 1, 0, 1, 5},
        {"mark at the end of the buffer", 0, 0, 2, 0, 0, 0, 9},
        {"dot at the end of the buffer",  2, 0, 0, 0, 0, 0, 9},
        {"dot and mark at one place",     1, 3, 1, 3, 1, 3, 0},
        {"both at the end of the buffer", 2, 0, 2, 0, 2, 0, 0},
        {"on one line, mark first",       1, 4, 1, 1, 1, 1, 3},
        {"just the line end",             0, 3, 1, 0, 0, 3, 1},
        {"from the end of the last line", 1, 4, 2, 0, 1, 4, 1},
    };
    for (const auto& c : cases) {
        set_buffer_lines({"abc", "defg"});
        put_dot(c.dot_line, c.dot_offset);
        put_mark(c.mark_line, c.mark_offset);
        Region region;
        ASSERT_EQ(compute_region(region), TRUE) << c.what;
        EXPECT_EQ(region.start.line, nth_line(c.line)) << c.what;
        EXPECT_EQ(region.start.offset, c.offset) << c.what;
        EXPECT_EQ(region.size, c.size) << c.what;
    }
}

// Each line is 10 characters plus its line end, 11 in all. From (3, 2) to (190, 4) the region
// covers 187 whole lines, then 2 more characters: 187 * 11 + 2. The region is the same whichever
// of dot and mark comes first.
TEST_F(Regions, MarkIsFoundFarOnEitherSide) {
    std::vector<std::string> text(200, "0123456789");
    set_buffer_lines(text);
    const struct {
        int dot_line, dot_offset, mark_line, mark_offset;
        int line, offset, size;
    } cases[] = {
        {190, 4, 3,   2, 3, 2, 187 * 11 + 2}, // the forward search meets the end first
        {3,   2, 190, 4, 3, 2, 187 * 11 + 2}, // the backward search meets the start first
        {0,   0, 200, 0, 0, 0, 200 * 11    },
        {200, 0, 0,   5, 0, 5, 200 * 11 - 5},
    };
    for (const auto& c : cases) {
        put_dot(c.dot_line, c.dot_offset);
        put_mark(c.mark_line, c.mark_offset);
        Region region;
        ASSERT_EQ(compute_region(region), TRUE);
        EXPECT_EQ(region.start.line, nth_line(c.line));
        EXPECT_EQ(region.start.offset, c.offset);
        EXPECT_EQ(region.size, c.size) << "dot on line " << c.dot_line;
    }
}

// 400 lines of 99 characters plus line ends are 40000, more than 32767, and the region runs from
// the start to the end of the buffer. Killing it must empty the buffer and put all 40000
// characters in the kill buffer.
TEST_F(Regions, RegionOfMoreThan32767CharactersIsKilledWhole) {
    set_buffer_lines(std::vector<std::string>(400, std::string(99, 'x')));
    put_mark(400, 0);
    editor.this_flags = 0;
    editor.last_flags = 0;
    Region region;
    ASSERT_EQ(compute_region(region), TRUE);
    EXPECT_EQ(region.size, 40000);
    EXPECT_EQ(kill_region(FALSE, 1), TRUE);
    EXPECT_EQ(lines(), std::vector<std::string>{});
    EXPECT_EQ(kill_text().size(), 40000u);
}

// The stray line is linked into another buffer's list, so the mark points at a line this buffer
// does not hold. compute_region reports a lost mark and fails, leaves the mark as it was, and
// kill_region likewise changes nothing.
TEST_F(Regions, MarkOutsideTheBufferIsABug) {
    set_buffer_lines({"abc", "defg"});
    Line* stray = line_alloc(0);
    link_line_before(stray, editor.list_buffer->header);
    put_dot(1, 1);
    editor.current_window->mark = {stray, 2};
    Region region;
    EXPECT_EQ(compute_region(region), FALSE);
    EXPECT_EQ(message_row(), "Bug: lost mark");
    EXPECT_EQ(editor.current_window->mark.line, stray);
    EXPECT_EQ(editor.current_window->mark.offset, 2);
    EXPECT_EQ(kill_region(FALSE, 1), FALSE);
    EXPECT_EQ(lines(), (std::vector<std::string>{"abc", "defg"}));
    // Clears the mark so the window is not left pointing at the other buffer's line after the
    // test.
    editor.current_window->mark.line = nullptr;
}

// The fixture's window has no mark. Each region command must fail with the same message and leave
// the text, changed flag, kill buffer, kill flag and dot as they were.
TEST_F(Regions, WithoutAMarkNothingChanges) {
    for (Command command : {kill_region, copy_region, case_region_upper, case_region_lower}) {
        set_buffer_lines({"abc", "defg"});
        put_dot(1, 2);
        set_kill_text("kept");
        editor.this_flags = 0;
        editor.last_flags = 0;
        EXPECT_EQ(command(FALSE, 1), FALSE);
        EXPECT_EQ(message_row(), "No mark set in this window");
        EXPECT_EQ(lines(), (std::vector<std::string>{"abc", "defg"}));
        EXPECT_FALSE(changed());
        EXPECT_EQ(kill_text(), "kept");
        EXPECT_EQ(editor.this_flags & CMD_KILL, 0);
        EXPECT_EQ(editor.current_window->dot.line, nth_line(1));
        EXPECT_EQ(editor.current_window->dot.offset, 2);
    }
}

// Dot and mark at one place give an empty region; the case change still succeeds and still marks
// the buffer changed although no letter changed.
TEST_F(Regions, EmptyRegionCaseChangeMarksTheBufferChanged) {
    for (Command command : {case_region_upper, case_region_lower}) {
        set_buffer_lines({"abc"});
        put_dot(0, 1);
        put_mark(0, 1);
        EXPECT_EQ(command(FALSE, 1), TRUE);
        EXPECT_EQ(lines(), (std::vector<std::string>{"abc"}));
        EXPECT_TRUE(changed());
    }
}

// Turned a (two bytes) grows to three in upper case, and the first line is full: it moves to a
// larger block. Dotless i shrinks to one byte. Dot and mark stay on their characters.
TEST_F(Regions, CaseChangeOfAnotherLengthKeepsDotAndMarkOnTheirCharacters) {
    const TextKind utf8(true);
    const struct {
        const char* what;
        Command command;
        bool dot_first;
        std::vector<std::string> text, after;
        int end_before, end_after;
    } cases[] = {
        {"upper, dot first",
         case_region_upper,                      true,
         {"ɐɐɐɐɐɐɐɐ", "ıéz"},
         {"ⱯⱯⱯⱯⱯⱯⱯⱯ", "IÉz"},
         4,                                                                                    3},
        {"upper, mark first",
         case_region_upper,                      false,
         {"ɐɐɐɐɐɐɐɐ", "ıéz"},
         {"ⱯⱯⱯⱯⱯⱯⱯⱯ", "IÉz"},
         4,                                                                                    3},
        {"lower, dot first",  case_region_lower, true,  {"ⱯİX", "ЖZ"}, {"ɐix", "жZ"}, 2, 2},
    };
    for (const auto& c : cases) {
        set_buffer_lines(c.text);
        Position& start = c.dot_first ? editor.current_window->dot : editor.current_window->mark;
        Position& end = c.dot_first ? editor.current_window->mark : editor.current_window->dot;
        start = {nth_line(0), 0};
        end = {nth_line(1), c.end_before};
        EXPECT_EQ(c.command(FALSE, 1), TRUE) << c.what;
        EXPECT_EQ(lines(), c.after) << c.what;
        EXPECT_EQ(start.line, nth_line(0)) << c.what;
        EXPECT_EQ(start.offset, 0) << c.what;
        EXPECT_EQ(end.line, nth_line(1)) << c.what;
        EXPECT_EQ(end.offset, c.end_after) << c.what;
    }
}

// An empty region kill still follows the kill rules. When the last command was not a kill, the
// kill buffer starts over and becomes empty. After a kill it appends nothing, so "kept" stays.
// Either way this command counts as a kill for the next one.
TEST_F(Regions, EmptyRegionKillFollowsTheKillProtocol) {
    const struct {
        int last_flags;
        const char* kill_after;
    } cases[] = {
        {0,        ""    },
        {CMD_KILL, "kept"},
    };
    for (const auto& c : cases) {
        set_buffer_lines({"abc"});
        put_dot(0, 1);
        put_mark(0, 1);
        set_kill_text("kept");
        editor.this_flags = 0;
        editor.last_flags = c.last_flags;
        EXPECT_EQ(kill_region(FALSE, 1), TRUE);
        EXPECT_EQ(lines(), (std::vector<std::string>{"abc"}));
        EXPECT_EQ(kill_text(), c.kill_after);
        EXPECT_NE(editor.this_flags & CMD_KILL, 0);
    }
}

// The mark at the end of the buffer makes the region "bc", a line end, "defg" and the last line
// end. Copying fills only the kill buffer and the kill flag, and shows no message.
TEST_F(Regions, CopyChangesNothingButTheKillBuffer) {
    set_buffer_lines({"abc", "defg"});
    put_dot(0, 1);
    put_mark(2, 0);
    set_kill_text("old");
    editor.this_flags = 0;
    editor.last_flags = 0;
    EXPECT_EQ(copy_region(FALSE, 1), TRUE);
    EXPECT_EQ(kill_text(), "bc\ndefg\n");
    EXPECT_NE(editor.this_flags & CMD_KILL, 0);
    EXPECT_EQ(lines(), (std::vector<std::string>{"abc", "defg"}));
    EXPECT_FALSE(changed());
    EXPECT_FALSE(editor.message_present);
    EXPECT_EQ(editor.current_window->dot.line, nth_line(0));
    EXPECT_EQ(editor.current_window->dot.offset, 1);
    EXPECT_EQ(editor.current_window->mark.line, nth_line(2));
}

// The mark at (0, 1) comes before the dot at (1, 2), so the region is "bc\nde". What remains joins
// "a" and "fg", and the dot moves to where the region began.
TEST_F(Regions, KillLeavesTheDotWhereTheRegionBegan) {
    set_buffer_lines({"abc", "defg"});
    put_dot(1, 2);
    put_mark(0, 1);
    editor.this_flags = 0;
    editor.last_flags = 0;
    EXPECT_EQ(kill_region(FALSE, 1), TRUE);
    EXPECT_EQ(lines(), (std::vector<std::string>{"afg"}));
    EXPECT_EQ(kill_text(), "bc\nde");
    EXPECT_EQ(editor.current_window->dot.line, nth_line(0));
    EXPECT_EQ(editor.current_window->dot.offset, 1);
}

}  // namespace
}  // namespace pelmo::test
