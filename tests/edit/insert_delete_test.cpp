/*
 * Tests the insertion, deletion, kill, yank and report commands. The InsertDelete fixture places
 * the dot by line number and reads back the buffer lines and the message row. Most tests walk a
 * table of cases in one loop, resetting the buffer each time, and name the failing case through a
 * streamed message or SCOPED_TRACE. ViewGuard sets up a buffer in VIEW and CMODE with a mark. Its
 * expect_refused checks the text, dot, changed flag, kill buffer, kill flag, bell and unread keys
 * after a refused change. Keys go through execute_key, so the binding table decides which command
 * is tested, while the line-storage calls are made directly.
 */
#include "edit/insert_delete.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "command/keys.hpp"
#include "command/main_loop.hpp"
#include "display/message.hpp"
#include "support/editor_fixture.hpp"
#include "text/kill.hpp"
#include "text/line.hpp"

namespace pelmo::test {
namespace {

// The exact message-row text after a changing key is refused in VIEW mode; the refusal tests
// compare against it and ReadingKeysStillWork checks that it never appears.
constexpr const char* REFUSAL = "[Key illegal in VIEW mode]";

class InsertDelete : public EditorTest {
protected:
    // handle_tab with an explicit argument of 0 runs before each test because ReadingKeysStillWork
    // sets the soft tab width to 4 and relies on it, and that width would otherwise carry into the
    // tests after it.
    void SetUp() override {
        EditorTest::SetUp();
        handle_tab(TRUE, 0);  // the soft tab width outlives a test
    }
    // Line numbers count from the first text line; one past the last names the end-of-buffer
    // position, which the position report cases use.
    static void put_dot(int line, int offset) {
        editor.current_window->dot = {nth_line(line), offset};
    }
    // Row 24 of the scripted screen is where this fixture's terminal shows messages, so each check
    // reads what the last command reported.
    std::string message() { return terminal.screen().row(24); }
    static std::vector<std::string> lines() { return buffer_lines(editor.current_buffer); }
    /// Where a long text first parts from the expected one, briefly; empty when they are equal.
    static std::string where_they_differ(const std::string& actual, const std::string& expected) {
        if (actual == expected) return {};
        std::size_t at = 0;
        while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
        return "byte " + std::to_string(at) + " of " + std::to_string(actual.size()) +
               " (expected " + std::to_string(expected.size()) + "): \"" + actual.substr(at, 20) +
               "\" instead of \"" + expected.substr(at, 20) + '"';
    }
    /// The buffer's text as a file holds it: every line followed by a line end.
    static std::string text_of(const std::vector<std::string>& lines) {
        std::string text;
        for (const std::string& line : lines) text += line + '\n';
        return text;
    }
};

// The dot counts the character under the cursor from 1, and the total includes every line end.
// "abc" holds 4, so offset 0 reports .=1 and 25%, while the end of the buffer reports .=4 and
// 100%. Percentages truncate: 2 of 3 gives 66 and 6 of 7 gives 85. The column is a screen column:
// after a tab, x is at column 9; after a control byte shown in two columns, x is at column 3. An
// empty buffer reports 0 of 0 as 100%.
TEST_F(InsertDelete, BufferPositionCountsTheCharacterUnderTheCursor) {
    const struct {
        std::vector<std::string> lines;
        int line, offset;  // a line past the last is the end of the buffer
        const char* report;
    } cases[] = {
        {{},            0, 0, "Line 1 of 1   Col. 1   .=0  (100% of 0)"},
        {{"abc"},       0, 0, "Line 1 of 1   Col. 1   .=1  (25% of 4)" },
        {{"abc"},       1, 0, "Line 1 of 1   Col. 1   .=4  (100% of 4)"},
        {{"\tx"},       0, 1, "Line 1 of 1   Col. 9   .=2  (66% of 3)" },
        {{"\x01x"},     0, 1, "Line 1 of 1   Col. 3   .=2  (66% of 3)" },
        {{"abc", "de"}, 1, 1, "Line 2 of 2   Col. 2   .=6  (85% of 7)" },
    };
    for (const auto& c : cases) {
        set_buffer_lines(c.lines);
        put_dot(c.line, c.offset);
        EXPECT_EQ(buffer_position(FALSE, 1), TRUE);
        EXPECT_EQ(message(), c.report) << "line " << c.line << " offset " << c.offset;
    }
}

// The steps run in order, each starting from the column the one before left, and the table expects
// 72 at the start. An argument under 3 leaves the column as it was (2 keeps 72, -5 keeps 3), and
// without the flag the argument is ignored. Every call still returns TRUE and reports the column.
TEST_F(InsertDelete, FillColumnTakesThreeOrMoreAndIsAlwaysReported) {
    const struct {
        int f, n, fill_column;
    } steps[] = {
        {TRUE,  2,  72},
        {TRUE,  60, 60},
        {FALSE, 1,  60},
        {TRUE,  3,  3 },
        {TRUE,  -5, 3 },
    };
    for (const auto& s : steps) {
        EXPECT_EQ(set_fill_column(s.f, s.n), TRUE);
        EXPECT_EQ(editor.fill_column, s.fill_column) << "argument " << s.n;
        EXPECT_EQ(message(), "[Fill column is " + std::to_string(s.fill_column) + "]");
    }
}

// With an argument the deletion is a kill, so the kill buffer starts over before the dot moves.
// "old" is therefore gone even though moving back 3 from offset 1 fails at the line start. The
// text stays, and the dot remains at offset 0, where the motion stopped.
TEST_F(InsertDelete, DeletePreviousPastTheStartOnlyMoves) {
    set_buffer_lines({"abc"});
    put_dot(0, 1);
    set_kill_text("old");
    EXPECT_EQ(delete_previous_character(TRUE, 3), FALSE);
    EXPECT_EQ(lines(), std::vector<std::string>{"abc"});
    EXPECT_EQ(editor.current_window->dot.offset, 0) << "the dot stays where the motion stopped";
    EXPECT_EQ(kill_text(), "") << "the kill began before the motion";
}

// In CMODE a newline indents the new line like the current one, but copies at most 255 of the 300
// leading blanks. Offset 301 is the end of the line, so the new line holds only those blanks.
TEST_F(InsertDelete, CModeNewlineCopiesAtMost255Blanks) {
    const std::string blanks(300, ' ');
    set_buffer_lines({blanks + "x"});
    editor.current_buffer->modes = MODE_CMODE;
    put_dot(0, 301);
    EXPECT_EQ(newline(FALSE, 1), TRUE);
    EXPECT_EQ(lines(), (std::vector<std::string>{blanks + "x", std::string(255, ' ')}));
}

// A kill that outgrows the kill buffer stops there; whatever left the text must be in the kill
// buffer, so that yanking it back at the same place gives the text as it was.
TEST_F(InsertDelete, KillLargerThanTheKillBufferLosesNothing) {
    // Builds count lines of exactly length bytes: the index and a colon, padded with one letter
    // cycling through a to z. Every line is distinct, so a piece that is lost or doubled at the
    // stop shows up in where_they_differ.
    const auto uniform = [](int count, int length) {
        std::vector<std::string> lines;
        for (int i = 0; i < count; ++i) {
            std::string line = std::to_string(i) + ':';
            line.resize(static_cast<std::size_t>(length), static_cast<char>('a' + i % 26));
            lines.push_back(line);
        }
        return lines;
    };
    // 300 lines of 250 bytes plus their line ends are 75300 bytes; as the case name says, the kill
    // buffer fills partway through a line.
    const std::vector<std::string> full_inside_a_line = uniform(300, 250);
    // 255 lines with their line ends and 252 bytes fill the kill buffer exactly, so the line
    // end after them is the first byte that does not fit.
    std::vector<std::string> full_before_a_line_end = uniform(255, 251);
    // 255 lines of 251 bytes, each with its line end, are 64260 bytes, and these 252 '#' bytes
    // bring the total to 64512 just before the next line end. The 20 short lines after it leave
    // text behind the stop.
    full_before_a_line_end.push_back(std::string(252, '#'));
    for (const std::string& line : uniform(20, 10)) full_before_a_line_end.push_back(line);

    const struct {
        const char* name;
        std::vector<std::string> lines;
    } cases[] = {
        {"full inside a line",     full_inside_a_line    },
        {"full before a line end", full_before_a_line_end},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        set_buffer_lines(c.lines);
        const std::string original = text_of(c.lines);
        // last_flags 0 makes this kill start a fresh kill buffer instead of appending to the one
        // before.
        editor.last_flags = 0;
        // The argument asks for every line, so the kill must run into the kill buffer limit before
        // it can finish.
        EXPECT_EQ(kill_to_end_of_line(TRUE, static_cast<int>(c.lines.size())), FALSE)
            << "a kill that stopped short is no success";
        const std::string killed = kill_text();
        EXPECT_GT(killed.size(), static_cast<std::size_t>(KILL_LIMIT - 256))
            << "the kill goes on until the kill buffer is full";
        // The killed bytes followed by the remaining text must rebuild the original byte for byte,
        // so any byte lost or repeated at the stop shows as a difference.
        const std::string kill_parts = where_they_differ(killed + text_of(lines()), original);
        EXPECT_TRUE(kill_parts.empty())
            << "the kill buffer holds exactly the text that the kill removed; parts at "
            << kill_parts;

        // Yanking at the dot, where the kill left it, must restore the original text.
        EXPECT_EQ(yank(FALSE, 1), TRUE);
        const std::string yank_parts = where_they_differ(text_of(lines()), original);
        EXPECT_TRUE(yank_parts.empty()) << "yanked back, the text parts at " << yank_parts;
    }
}

// A count whose result could never be stored is refused before it starts, not after it has
// run until memory is gone.
TEST_F(InsertDelete, CountsTooBigToStoreAreRefusedAtOnce) {
    // Each count is far beyond what memory could hold: two billion copies of "a line\n" are 14
    // billion bytes, and a billion copies of "abc" on one line are 3 billion. Each command must
    // fail at once with "Out of memory" and leave the line as it was.
    const struct {
        const char* what;
        const char* kill;
        Command command;
        int n;
    } cases[] = {
        {"yank of a line",            "a line\n", yank,               2'000'000'000},
        {"yank into one line",        "abc",      yank,               1'000'000'000},
        {"newlines",                  "",         newline,            2'000'000'000},
        {"open lines",                "",         open_line,          2'000'000'000},
        {"newlines with indentation", "",         newline_and_indent, 2'000'000'000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        set_buffer_lines({"\tsome text"});
        set_kill_text(c.kill);
        terminal.take_output();
        EXPECT_EQ(c.command(TRUE, c.n), FALSE);
        EXPECT_EQ(message(), "Out of memory");
        EXPECT_EQ(lines(), (std::vector<std::string>{"\tsome text"}));
    }
}

// key_waiting reports a typed key while the yank runs, and the queued ^G makes the yank stop with
// ABORT after some copies. The copies already made stay, each one whole: the buffer starts with
// "copy", still ends with "end", and holds far fewer lines than were asked for.
TEST_F(InsertDelete, ControlGStopsAYankOfManyCopies) {
    set_buffer_lines({"end"});
    set_kill_text("copy\n");
    terminal.key_waiting = true;
    terminal.add_keys("\x07");
    EXPECT_EQ(yank(TRUE, 100'000'000), ABORT);
    EXPECT_EQ(message(), "[Aborted]");
    const std::vector<std::string> after = lines();
    EXPECT_LT(after.size(), 100'000u);
    EXPECT_EQ(after.back(), "end") << "the lines yanked so far are whole";
    EXPECT_EQ(after.front(), "copy");
}

class ViewGuard : public InsertDelete {
protected:
    // Only blanks before the dot, for the brace of CMODE, and a mark on the next line, so that
    // the region commands find a region and only the guard can refuse them.
    const std::vector<std::string> text{"    alpha beta", "    gamma {", "delta"};

    void enter_view() {
        set_buffer_lines(text);
        put_dot(0, 4);
        editor.current_window->mark = {nth_line(1), 2};
        editor.current_buffer->modes = MODE_VIEW | MODE_CMODE;
        editor.last_flags = 0;
        set_kill_text("keep");
        erase_message();
    }

    /// Runs the change in VIEW and expects it refused before it changed, moved or read anything.
    void expect_refused(const char* what, const std::function<int()>& change) {
        SCOPED_TRACE(what);
        enter_view();
        // What a quote-character or a prompt that did not refuse at once would read.
        if (terminal.keys_left() == 0) terminal.add_keys("z");
        const int bells = terminal.screen().bells();
        EXPECT_EQ(change(), FALSE);
        // Each refusal rings exactly one bell.
        EXPECT_EQ(terminal.screen().bells(), bells + 1);
        EXPECT_EQ(message(), REFUSAL);
        EXPECT_EQ(lines(), text);
        EXPECT_EQ(editor.current_window->dot.line, nth_line(0));
        EXPECT_EQ(editor.current_window->dot.offset, 4);
        EXPECT_EQ(editor.current_buffer->flags & BUF_CHANGED, 0);
        EXPECT_EQ(kill_text(), "keep");
        // If CMD_KILL were set here, the next kill after the refused one would append to "keep"
        // instead of starting over.
        EXPECT_EQ(editor.this_flags & CMD_KILL, 0) << "a refused kill gathers nothing later";
        EXPECT_EQ(terminal.keys_left(), 1U) << "no key is read";
    }
};

// The table covers typed characters, the CMODE brace, line breaks, quoting, deletions and kills
// with and without arguments, transposition, yank, Tab, word and region case changes, fill,
// replace, insert file, undo and redo. Each case carries the argument flag and count that its
// prefix keys would give.
TEST_F(ViewGuard, TextChangesAreRefusedAndChangeNothing) {
    const struct {
        const char* key;
        int code, f, n;
    } cases[] = {
        {"x",          'x',                          FALSE, 1 },
        {"}",          '}',                          FALSE, 1 },
        {"^M",         KEY_CONTROL | 'M',            FALSE, 1 },
        {"^J",         KEY_CONTROL | 'J',            FALSE, 1 },
        {"^O",         KEY_CONTROL | 'O',            FALSE, 1 },
        {"^Q",         KEY_CONTROL | 'Q',            FALSE, 1 },
        {"ESC - ^Q",   KEY_CONTROL | 'Q',            TRUE,  -1},
        {"^T",         KEY_CONTROL | 'T',            FALSE, 1 },
        {"^X^O",       KEY_CX | KEY_CONTROL | 'O',   FALSE, 1 },
        {"^D",         KEY_CONTROL | 'D',            FALSE, 1 },
        {"ESC 2 ^D",   KEY_CONTROL | 'D',            TRUE,  2 },
        {"^H",         KEY_CONTROL | 'H',            FALSE, 1 },
        {"ESC 2 ^H",   KEY_CONTROL | 'H',            TRUE,  2 },
        {"^K",         KEY_CONTROL | 'K',            FALSE, 1 },
        {"ESC 0 ^K",   KEY_CONTROL | 'K',            TRUE,  0 },
        {"ESC - 1 ^K", KEY_CONTROL | 'K',            TRUE,  -1},
        {"^Y",         KEY_CONTROL | 'Y',            FALSE, 1 },
        {"TAB",        KEY_CONTROL | 'I',            FALSE, 1 },
        {"M-U",        KEY_META | 'U',               FALSE, 1 },
        {"M-L",        KEY_META | 'L',               FALSE, 1 },
        {"M-C",        KEY_META | 'C',               FALSE, 1 },
        {"M-D",        KEY_META | 'D',               FALSE, 1 },
        {"M-^H",       KEY_META | KEY_CONTROL | 'H', FALSE, 1 },
        {"M-Q",        KEY_META | 'Q',               FALSE, 1 },
        {"^W",         KEY_CONTROL | 'W',            FALSE, 1 },
        {"^X^U",       KEY_CX | KEY_CONTROL | 'U',   FALSE, 1 },
        {"^X^L",       KEY_CX | KEY_CONTROL | 'L',   FALSE, 1 },
        {"M-K",        KEY_META | 'K',               FALSE, 1 },
        {"^X^I",       KEY_CX | KEY_CONTROL | 'I',   FALSE, 1 },
        {"^X^S",       KEY_CX | KEY_CONTROL | 'S',   FALSE, 1 },
        {"M-R",        KEY_META | 'R',               FALSE, 1 },
        {"M-^R",       KEY_META | KEY_CONTROL | 'R', FALSE, 1 },
        {"^_",         KEY_CONTROL | '_',            FALSE, 1 },
        {"^XU",        KEY_CX | 'U',                 FALSE, 1 },
        {"M-_",        KEY_META | '_',               FALSE, 1 },
    };
    // Each key is dispatched by its code through execute_key, so the key bindings decide which
    // command runs and must refuse.
    for (const auto& c : cases) {
        expect_refused(c.key, [&c] { return execute_key(c.code, c.f, c.n); });
    }
    // The line storage refuses by itself, whichever command calls it.
    expect_refused("insert_chars", [] { return insert_chars(1, 'x'); });
    expect_refused("insert_newline", [] { return insert_newline(); });
    expect_refused("delete_chars", [] { return delete_chars(4, false); });
    expect_refused("delete_line_break", [] { return delete_line_break(); });
}

// Motion, exchanging dot and mark, setting the fill column, the position report and setting the
// soft tab width only move or change settings, so none of them rings or shows the refusal. Their
// return values are not checked, only that the text and the changed flag stay the same.
TEST_F(ViewGuard, ReadingKeysStillWork) {
    const struct {
        const char* key;
        int code, f, n;
    } cases[] = {
        {"^F",        KEY_CONTROL | 'F',          FALSE, 1},
        {"^B",        KEY_CONTROL | 'B',          FALSE, 1},
        {"^N",        KEY_CONTROL | 'N',          FALSE, 1},
        {"^P",        KEY_CONTROL | 'P',          FALSE, 1},
        {"^E",        KEY_CONTROL | 'E',          FALSE, 1},
        {"M-F",       KEY_META | 'F',             FALSE, 1},
        {"M-B",       KEY_META | 'B',             FALSE, 1},
        {"M-N",       KEY_META | 'N',             FALSE, 1},
        {"M-P",       KEY_META | 'P',             FALSE, 1},
        {"M->",       KEY_META | '>',             FALSE, 1},
        {"^X^X",      KEY_CX | KEY_CONTROL | 'X', FALSE, 1},
        {"ESC 9 ^XF", KEY_CX | 'F',               TRUE,  9},
        {"^X=",       KEY_CX | '=',               FALSE, 1},
        {"ESC 4 TAB", KEY_CONTROL | 'I',          TRUE,  4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        enter_view();
        const int bells = terminal.screen().bells();
        execute_key(c.code, c.f, c.n);
        EXPECT_EQ(terminal.screen().bells(), bells);
        EXPECT_NE(message(), REFUSAL);
        EXPECT_EQ(lines(), text);
        EXPECT_EQ(editor.current_buffer->flags & BUF_CHANGED, 0);
    }
    // Set by "ESC 9 ^XF" in the loop, which shows that the setting goes through in VIEW mode.
    EXPECT_EQ(editor.fill_column, 9);

    enter_view();
    // With the dot at (0, 4) and the mark at (1, 2), the region is "alpha beta", the line end and
    // two blanks; copying it leaves the text untouched.
    EXPECT_EQ(execute_key(KEY_META | 'W', FALSE, 1), TRUE);
    EXPECT_EQ(kill_text(), "alpha beta\n  ") << "copy-region copies";
    EXPECT_EQ(lines(), text);

    // The soft tab width set in VIEW mode is the one Tab uses once VIEW is off.
    editor.current_buffer->modes = 0;
    put_dot(2, 1);
    // Tab at offset 1 of "delta" pads with blanks up to column 4, the width that "ESC 4 TAB" set
    // in VIEW: three blanks.
    EXPECT_EQ(handle_tab(FALSE, 1), TRUE);
    EXPECT_EQ(line_text(nth_line(2)), "d   elta");
}

// ^XM reads a mode name and adds that mode, and ^X^M reads one and removes it; both work in VIEW.
// Once view is removed, the typed x goes in at the dot after the blanks.
TEST_F(ViewGuard, ModesChangeInViewAndDeleteModeEndsIt) {
    enter_view();
    terminal.add_keys("wrap\rview\r");
    EXPECT_EQ(execute_key(KEY_CX | 'M', FALSE, 1), TRUE);
    EXPECT_EQ(editor.current_buffer->modes, MODE_VIEW | MODE_CMODE | MODE_WRAP);
    EXPECT_EQ(execute_key(KEY_CX | KEY_CONTROL | 'M', FALSE, 1), TRUE);
    EXPECT_EQ(editor.current_buffer->modes, MODE_CMODE | MODE_WRAP);
    EXPECT_EQ(execute_key('x', FALSE, 1), TRUE);
    EXPECT_EQ(line_text(nth_line(0)), "    xalpha beta");
}

}  // namespace
}  // namespace pelmo::test
