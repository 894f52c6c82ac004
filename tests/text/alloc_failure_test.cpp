// Running out of memory in the middle of a command: each allocation that can fail is made to
// fail where the command needs it, and the command must answer as its failure path says, leave
// the text and the records consistent, and work again once memory is back.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "buffers/buffer.hpp"
#include "command/keys.hpp"
#include "command/main_loop.hpp"
#include "display/message.hpp"
#include "files/file_commands.hpp"
#include "support/editor_fixture.hpp"
#include "support/invariants.hpp"
#include "support/temp_folder.hpp"
#include "text/alloc_fault.hpp"
#include "text/kill.hpp"
#include "text/line.hpp"

namespace pelmo::test {
namespace {

// The bell byte, looked for in the output a failing command writes.
constexpr int BEEP = 7;

class AllocationFailure : public EditorTest {
protected:
    // Stopping failures after every test keeps a test whose expectations failed midway from
    // leaving allocations failing for the next one.
    void TearDown() override { stop_allocation_failures(); }

    // Row 24 of the screen, where the messages checked here appear.
    std::string message() { return terminal.screen().row(24); }
    static std::vector<std::string> lines() { return buffer_lines(editor.current_buffer); }
    static void put_dot(int line, int offset) {
        editor.current_window->dot = {nth_line(line), offset};
    }
    static int key(int code) { return execute_key(code, FALSE, 1); }
    static int window_count() {
        int count = 0;
        for (const Window* wp = editor.window_list; wp != nullptr; wp = wp->next) ++count;
        return count;
    }
    static int buffer_count() {
        int count = 0;
        for (const Buffer* bp = editor.buffer_list; bp != nullptr; bp = bp->next) ++count;
        return count;
    }
};

// A line the cases treat as full: typing into it or joining onto it needs a new allocation, which
// then fails.
const std::string LINE16(16, 'a');
// With one KILL allocation passing, the kill buffer takes all but the last 476 bytes of this line.
// Those bytes stay in the text when the next allocation fails, as the kill case expects.
const std::string LONG_LINE(KILL_BLOCK + 476, 'k');

/// One command run while an allocation fails, then again with memory back.
struct Case {
    const char* what;
    std::vector<std::string> text;
    int dot_line, dot_offset;
    AllocationSite site;
    int pass;  // allocations at the site that still succeed before the failing one
    std::function<int()> command;
    int result;
    std::string message;  // empty: no message at all
    std::vector<std::string> after;
    std::vector<std::string> after_retry;
};

/// A case in the order of its fields. Not every compiler builds an aggregate from parentheses,
/// and clang-format cannot lay out a table of these in braces.
Case make_case(const char* what, std::vector<std::string> text, int dot_line, int dot_offset,
               AllocationSite site, int pass, std::function<int()> command, int result,
               std::string message, std::vector<std::string> after,
               std::vector<std::string> after_retry) {
    return {what,
            std::move(text),
            dot_line,
            dot_offset,
            site,
            pass,
            std::move(command),
            result,
            std::move(message),
            std::move(after),
            std::move(after_retry)};
}

TEST_F(AllocationFailure, CommandsFailCleanlyAndWorkOnceMemoryIsBack) {
    TempFolder folder;
    const std::string file = folder.make_file("three", "one\ntwo\nthree\n");
    const auto type = [](int ch) { return [ch] { return key(ch); }; };
    // The file name and RET are queued as the answer to the prompt the key opens.
    const auto insert_file = [this, file] {
        terminal.add_keys(file + "\r");
        return key(KEY_CX | KEY_CONTROL | 'I');
    };
    const auto yank = [] {
        // Kill text with a line break, so that yanking it must make a new line.
        set_kill_text("ab\ncd");
        return key(KEY_CONTROL | 'Y');
    };
    const auto copy_line = [] {
        // The mark at the end of the long line makes the region the whole line.
        editor.current_window->mark = {nth_line(0), static_cast<int>(LONG_LINE.size())};
        return key(KEY_META | 'W');
    };
    const std::string OOM = "Out of memory";
    using Lines = std::vector<std::string>;
    std::vector<Case> cases;
    cases.push_back(make_case("typing at the end of the buffer", Lines{"abc"}, 1, 0,
                              AllocationSite::LINE, 0, type('x'), FALSE, OOM, Lines{"abc"},
                              Lines{"abc", "x"}));
    cases.push_back(make_case("typing into a full line", Lines{LINE16}, 0, 3, AllocationSite::LINE,
                              0, type('x'), FALSE, OOM, Lines{LINE16},
                              Lines{"aaax" + std::string(13, 'a')}));
    cases.push_back(make_case("splitting a line", Lines{"abcdef"}, 0, 2, AllocationSite::LINE, 0,
                              type(KEY_CONTROL | 'M'), FALSE, OOM, Lines{"abcdef"},
                              Lines{"ab", "cdef"}));
    cases.push_back(make_case("joining lines that do not fit", Lines{LINE16, "bb"}, 0, 16,
                              AllocationSite::LINE, 0, type(KEY_CONTROL | 'D'), FALSE, OOM,
                              Lines{LINE16, "bb"}, Lines{LINE16 + "bb"}));
    // The yank fails after inserting ab, the text before the break, so the line reads abxy. The
    // retry yanks again at the dot, which is now after that ab, and gives abab and cdxy.
    cases.push_back(make_case("yanking a line break", Lines{"xy"}, 0, 0, AllocationSite::LINE, 0,
                              yank, FALSE, OOM, Lines{"abxy"}, Lines{"abab", "cdxy"}));
    // Pass 1: one KILL allocation succeeds and the second fails without a message, leaving 476 k
    // in the text. The retry kills them, which leaves an empty first line.
    cases.push_back(make_case("killing more than the kill buffer can grow to hold",
                              Lines{LONG_LINE, "z"}, 0, 0, AllocationSite::KILL, 1,
                              type(KEY_CONTROL | 'K'), FALSE, "", Lines{std::string(476, 'k'), "z"},
                              Lines{"", "z"}));
    cases.push_back(make_case("copying a region into a kill buffer that cannot grow",
                              Lines{LONG_LINE}, 0, 0, AllocationSite::KILL, 1, copy_line, FALSE, "",
                              Lines{LONG_LINE}, Lines{LONG_LINE}));
    // Pass 2: one and two are read and inserted before the third line fails. The retry inserts all
    // three lines at the dot, which is still before end.
    cases.push_back(make_case("inserting a file", Lines{"end"}, 0, 0, AllocationSite::LINE, 2,
                              insert_file, FALSE, OOM, Lines{"one", "two", "end"},
                              Lines{"one", "two", "one", "two", "three", "end"}));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a new editor, so nothing from the last case carries over.
        reset_editor(terminal);
        set_buffer_lines(c.text);
        put_dot(c.dot_line, c.dot_offset);
        // Clears the message line so that only the command's own message can be there.
        write_message("");
        fail_allocations(c.site, c.pass, FAIL_EVERY);
        // Drops earlier output so the beep check sees only this command's bytes.
        terminal.take_output();
        EXPECT_EQ(c.command(), c.result);
        const bool beeped = terminal.output().find(static_cast<char>(BEEP)) != std::string::npos;
        EXPECT_EQ(beeped, !c.message.empty()) << "a beep goes with the message";
        EXPECT_EQ(message(), c.message);
        EXPECT_EQ(lines(), c.after);
        // A failure must leave the lines and records as consistent as a success does.
        EXPECT_EQ(broken_invariant(), "");

        // With memory back, the same command must succeed from where the failure left off, as
        // after_retry shows.
        stop_allocation_failures();
        EXPECT_EQ(c.command(), TRUE);
        EXPECT_EQ(lines(), c.after_retry);
        EXPECT_EQ(broken_invariant(), "");
    }
}

TEST_F(AllocationFailure, KilledTextIsInTheKillBufferOrStillInTheText) {
    set_buffer_lines({LONG_LINE, "z"});
    fail_allocations(AllocationSite::KILL, 1, FAIL_EVERY);
    EXPECT_EQ(key(KEY_CONTROL | 'K'), FALSE);
    EXPECT_EQ(kill_text().size() + line_text(nth_line(0)).size(), LONG_LINE.size());
    stop_allocation_failures();
    EXPECT_EQ(key(KEY_CONTROL | 'K'), TRUE) << "a second kill adds to the first";
    EXPECT_EQ(kill_text(), LONG_LINE);
}

TEST_F(AllocationFailure, ReadingAFileKeepsTheLinesReadSoFar) {
    TempFolder folder;
    const std::string file = folder.make_file("four", "1\n2\n3\n4\n");
    // Pass 2: two lines are made, then every later LINE allocation fails.
    fail_allocations(AllocationSite::LINE, 2, FAIL_EVERY);
    EXPECT_EQ(load_buffer_file(file.c_str()), FALSE);
    EXPECT_EQ(message(), "Out of memory");
    EXPECT_EQ(lines(), (std::vector<std::string>{"1", "2"}));
    EXPECT_STREQ(editor.current_buffer->file_name, "") << "a save would cut the file short";
    EXPECT_EQ(broken_invariant(), "");
    stop_allocation_failures();
    EXPECT_EQ(load_buffer_file(file.c_str()), TRUE);
    EXPECT_EQ(lines(), (std::vector<std::string>{"1", "2", "3", "4"}));
}

TEST_F(AllocationFailure, ANewBufferThatCannotBeMadeLeavesTheListAsItWas) {
    const struct {
        AllocationSite site;
        std::string message;  // the record fails silently; its header line like any line
    } cases[] = {
        {AllocationSite::BUFFER, "Use buffer: other"},
        {AllocationSite::LINE,   "Out of memory"    },
    };
    for (const auto& c : cases) {
        reset_editor(terminal);
        // Counted beforehand, to show that a buffer which failed halfway is not left in the list.
        const int buffers = buffer_count();
        // Pass 0: the very first allocation at the site fails.
        fail_allocations(c.site, 0, FAIL_EVERY);
        terminal.add_keys("other\r");
        EXPECT_EQ(key(KEY_CX | 'B'), FALSE);
        EXPECT_EQ(message(), c.message);
        EXPECT_EQ(buffer_count(), buffers);
        EXPECT_STREQ(editor.current_buffer->name, "main");
        EXPECT_EQ(broken_invariant(), "");

        stop_allocation_failures();
        terminal.add_keys("other\r");
        EXPECT_EQ(key(KEY_CX | 'B'), TRUE);
        EXPECT_STREQ(editor.current_buffer->name, "other");
    }
}

TEST_F(AllocationFailure, AWindowThatCannotBeMadeLeavesTheScreenAsItWas) {
    const struct {
        const char* what;
        int code;
    } cases[] = {
        {"split-current-window", KEY_CX | '2'              },
        {"list-buffers",         KEY_CX | KEY_CONTROL | 'B'},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        reset_editor(terminal);
        // Kept to show that a split which failed did not shrink the current window.
        const int rows = editor.current_window->rows;
        fail_allocations(AllocationSite::WINDOW, 0, FAIL_EVERY);
        EXPECT_EQ(key(c.code), FALSE);
        EXPECT_EQ(message(), "Cannot allocate WINDOW block");
        EXPECT_EQ(window_count(), 1);
        EXPECT_EQ(editor.current_window->rows, rows);
        EXPECT_EQ(broken_invariant(), "");

        stop_allocation_failures();
        EXPECT_EQ(key(c.code), TRUE);
        EXPECT_EQ(window_count(), 2);
    }
}

TEST_F(AllocationFailure, ABufferListingThatCannotBeBuiltShowsNoWindow) {
    // Pass 1: one line of the listing is made and the next one fails, so no listing window should
    // appear.
    fail_allocations(AllocationSite::LINE, 1, FAIL_EVERY);
    EXPECT_EQ(key(KEY_CX | KEY_CONTROL | 'B'), FALSE);
    EXPECT_EQ(message(), "Out of memory");
    EXPECT_EQ(window_count(), 1);
    EXPECT_EQ(broken_invariant(), "");
}

/// The words of the current buffer in order, whatever blanks and line ends stand between them.
std::vector<std::string> words() {
    std::string text;
    for (const std::string& line : buffer_lines(editor.current_buffer)) text += line + '\n';
    std::istringstream in(text);
    std::vector<std::string> found;
    for (std::string word; in >> word;) found.push_back(word);
    return found;
}

TEST_F(AllocationFailure, FillingAParagraphNeverLosesOrJoinsAWord) {
    const std::vector<std::string> paragraph = {"alpha beta gamma delta epsilon zeta", "eta",
                                                "theta iota kappa lambda mu nu xi omicron", "pi"};
    // Each pass lets one more LINE allocation succeed, so the failure comes one step later in the
    // fill.
    for (int pass = 0; pass < 12; ++pass) {
        SCOPED_TRACE("allocations before the failure: " + std::to_string(pass));
        reset_editor(terminal);
        set_buffer_lines(paragraph);
        const std::vector<std::string> before = words();
        // Far narrower than the first line, so the fill must break it.
        editor.fill_column = 12;
        fail_allocations(AllocationSite::LINE, pass, FAIL_EVERY);
        // Its result is not checked, only that the words survive whichever step failed.
        key(KEY_META | 'Q');
        stop_allocation_failures();
        EXPECT_EQ(words(), before);
        EXPECT_EQ(broken_invariant(), "");
    }
}

TEST_F(AllocationFailure, AWrapThatCannotSplitTypesTheSpaceWhereItWasTyped) {
    set_buffer_lines({"one two three"});
    editor.current_buffer->modes |= MODE_WRAP;
    editor.fill_column = 5;
    // Offset 13 is the end of the 13-byte line, past fill column 5, so the space calls for a wrap
    // that needs a new line.
    put_dot(0, 13);
    fail_allocations(AllocationSite::LINE, 0, FAIL_EVERY);
    EXPECT_EQ(key(' '), TRUE);
    EXPECT_EQ(lines(), (std::vector<std::string>{"one two three "}));
    EXPECT_EQ(broken_invariant(), "");
}

TEST_F(AllocationFailure, OnlyTheChosenAllocationsFail) {
    // Pass 1, count 2: the first LINE allocation succeeds, the next two fail, and later ones
    // succeed again, as the four calls below check.
    fail_allocations(AllocationSite::LINE, 1, 2);
    EXPECT_NE(line_alloc(1), nullptr);
    EXPECT_EQ(line_alloc(1), nullptr);
    EXPECT_EQ(kill_append('k'), TRUE) << "other sites are not touched";
    EXPECT_EQ(line_alloc(1), nullptr);
    EXPECT_NE(line_alloc(1), nullptr) << "after the failures the site allocates again";
}

using AllocationFailureAtStartUp = AllocationFailure;

// EXPECT_EXIT runs the block in a child process, so releasing the editor there leaves this
// process's editor as it was.
TEST_F(AllocationFailureAtStartUp, EndsTheProcessWithStatusOne) {
    // Each site in turn fails at its first allocation while init_editor builds the editor.
    for (const AllocationSite site : {AllocationSite::BUFFER, AllocationSite::LINE,
                                      AllocationSite::WINDOW, AllocationSite::LINE_INDEX}) {
        EXPECT_EXIT(
            {
                release_editor();
                fail_allocations(site, 0, FAIL_EVERY);
                init_editor("main");
            },
            testing::ExitedWithCode(1), "");
    }
}

}  // namespace
}  // namespace pelmo::test
