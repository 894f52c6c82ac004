/*
 * Tests undo and redo of whole commands. Keys run through main_loop_pass; tests that call commands
 * directly bump editor.undo_serial before each command so that it becomes its own step. UndoStep
 * runs one changing command per case on a file read from disk and checks undo, redo, the changed
 * flag and the bytes written back. The other tests check how typing is grouped into steps, what
 * happens when history memory fails, changes far apart in a long buffer, and random command
 * sequences undone and redone in full.
 */
#include "edit/undo.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "command/main_loop.hpp"
#include "edit/insert_delete.hpp"
#include "edit/motion.hpp"
#include "edit/region.hpp"
#include "edit/words.hpp"
#include "files/file_commands.hpp"
#include "support/editor_fixture.hpp"
#include "support/invariants.hpp"
#include "support/key_notation.hpp"
#include "support/temp_folder.hpp"
#include "text/alloc_fault.hpp"
#include "text/history.hpp"
#include "text/line.hpp"

namespace pelmo::test {
namespace {

/// A command as the property test runs it: a typed character, or a command with an argument.
struct Action {
    const char* name;
    Command command;
};

// Ignores the flag and inserts n copies, so the property test's random count acts as a repeat
// count for typing too.
int type_letter(int, int n) {
    return insert_chars(n, 'x');
}

int type_blank(int, int n) {
    return insert_chars(n, ' ');
}

// The commands the property test picks from. Most change text; set-mark and the motions move the
// dot or mark so that later changes land elsewhere.
const std::vector<Action> ACTIONS = {
    {"type x",                    type_letter              },
    {"type space",                type_blank               },
    {"newline",                   newline                  },
    {"newline-and-indent",        newline_and_indent       },
    {"open-line",                 open_line                },
    {"handle-tab",                handle_tab               },
    {"delete-next-character",     delete_next_character    },
    {"delete-previous-character", delete_previous_character},
    {"kill-to-end-of-line",       kill_to_end_of_line      },
    {"yank",                      yank                     },
    {"delete-blank-lines",        delete_blank_lines       },
    {"transpose-characters",      transpose_characters     },
    {"case-word-upper",           case_word_upper          },
    {"case-word-capitalize",      case_word_capitalize     },
    {"delete-next-word",          delete_next_word         },
    {"delete-previous-word",      delete_previous_word     },
    {"fill-paragraph",            fill_paragraph           },
    {"kill-region",               kill_region              },
    {"case-region-lower",         case_region_lower        },
    {"set-mark",                  set_mark                 },
    {"forward-character",         forward_character        },
    {"next-line",                 next_line                },
    {"previous-line",             previous_line            },
    {"end-of-line",               end_of_line              },
    {"beginning-of-file",         beginning_of_file        },
    {"end-of-file",               end_of_file              },
};

/// Runs keys through the command loop, as typed, until all are read.
void run_keys(ScriptTerminal& terminal, const std::string& script) {
    // The script is written in key notation such as "^F" or "M-3". Passes repeat until every
    // queued key is read, so a command that prompts reads its answer from the same script.
    terminal.add_keys(keys_to_bytes(script));
    while (terminal.keys_left() > 0) main_loop_pass();
}

/// The dot as a line number (0 the first) and offset.
std::pair<int, int> dot_place() {
    // Walks from the first text line up to the dot's line, so the number is that line's index from
    // 0.
    int number = 0;
    const Position dot = editor.current_window->dot;
    for (const Line* lp = editor.current_buffer->header->next(); lp != dot.line; lp = lp->next())
        ++number;
    return {number, dot.offset};
}

bool changed() {
    return (editor.current_buffer->flags & BUF_CHANGED) != 0;
}

/// One command of a group of changing commands, run on a buffer read from a file after
/// `setup`, and the place where undo leaves the dot.
struct StepCase {
    const char* group;
    const char* file;
    // Keys run before the command and outside the step that is undone; they place the dot, set the
    // mark or turn on modes.
    const char* setup;
    // Keys of the command undone in one step. OTHER in them stands for the path of the second
    // file.
    const char* keys;
    // Line index from 0 and offset where the dot must stand after the undo.
    std::pair<int, int> dot;
    bool reads = false;  // the command reads the file OTHER: its text is then the saved one
};

// For example, in "line join" ^E puts the dot after "ab" and ^D joins "cd" to it; undo brings the
// two lines back with the dot at (0, 2).
const StepCase STEP_CASES[] = {
    {"typing",        "one two\nthree\n",                    "^F ^F",                   "\"abc de\"",                            {0, 2}                                                 },
    {"copies",        "one\n",                               "",                        "M-5 x",                                 {0, 0}                                                 },
    {"deletion",      "abcdef\ngh\n",                        "",                        "M-3 ^D",                                {0, 0}                                                 },
    {"line join",     "ab\ncd\n",                            "^E",                      "^D",                                    {0, 2}                                                 },
    {"backspace",     "abc\n",                               "^E",                      "BS",                                    {0, 2}                                                 },
    {"kill lines",    "one\ntwo\nthree\n",                   "",                        "M-2 ^K",                                {0, 0}                                                 },
    {"yank copies",   "ab\ncd\n",                            "^K ^N",                   "M-3 ^Y",                                {1, 0}                                                 },
    {"word case",     "hello world\n",                       "",                        "M-2 M-U",                               {0, 0}                                                 },
    {"word deletion", "alpha beta gamma\n",                  "^E",                      "M-^H",                                  {0, 11}                                                },
    {"fill",          "aa bb cc dd ee ff gg\nhh ii\n\nzz\n", "M-1 0 ^XF",               "M-Q",                                   {0, 8}                                                 },
    {"region kill",   "abc\ndef\n",                          "^F FN^C ^N",              "^W",                                    {0, 1}                                                 },
    {"region case",   "abc\ndef\n",                          "^F FN^C ^N",              "^X^U",                                  {0, 1}                                                 },
    {"transposition", "abcd\n",                              "^F ^F",                   "^T",                                    {0, 2}                                                 },
    {"soft tab",      "ab\n",                                "M-4 TAB ^F",              "TAB",                                   {0, 1}                                                 },
    {"cmode newline", "if (x) {\n",                          "^XM cmode RET ^E",        "^J",                                    {0, 8}                                                 },
    {"cmode brace",   "{\n        \n",                       "^XM cmode RET ^N ^E",     "}",                                     {1, 7}                                                 },
    {"word wrap",     "aaa bbb ccc\n",                       "^XM wrap RET M-8 ^XF ^E", "SPC",                                   {0, 7}                                                 },
    {"replace",       "a-b-c\n-d\n",                         "",                        "M-R - ESC + ESC",                       {0, 1}                                                 },
    {"query replace", "a-b-c\n-d\n",                         "",                        "M-^R - ESC + ESC y n !",                {0, 1}                                                 },
    {"read file",     "mine\n",                              "",                        "^X^R OTHER RET",                        {0, 0},                                                  true},
    {"insert file",               "mine\nyours\n",                                        "^N",                                    "^X^I OTHER RET",                                {1, 0}                                   },
    {"erase",               "one\ntwo\n",                                              "^N",                                             "M-K",                                   {0, 0}     },
    {"paste",               "ab\n",                                              "^F",                                                   "\\x00 \\xC8 \"x y\" \\x0A \"z\" \\x00 \\xC9",                                         {0, 1}},
    {"macro",               "one\ntwo\nthree\nfour\n",                                              "^X( ^A \"> \" ^N ^X) ^P",                                "M-3 ^XE", {0, 0}                    },
};

// Each case has its own TempFolder for the file it edits and the files it reads or writes.
class UndoStep : public EditorTest, public testing::WithParamInterface<StepCase> {
protected:
    TempFolder folder;
};

TEST_P(UndoStep, UndoGivesTheTextAndFileBackAndRedoTheChange) {
    const StepCase& c = GetParam();
    const std::string original = c.file;
    // The buffer is read from this file, so after loading it is unchanged and its text matches
    // original.
    const std::string name = folder.make_file("text", original);
    folder.make_file("other", "other\nfile\n");
    ASSERT_EQ(load_buffer_file(name.c_str()), TRUE);
    run_keys(terminal, c.setup);
    const std::vector<std::string> before = buffer_lines(editor.current_buffer);
    const bool changed_before = changed();
    std::string keys = c.keys;
    // Only the first OTHER is replaced by the full path; each case names it at most once.
    if (const std::size_t at = keys.find("OTHER"); at != std::string::npos) {
        keys.replace(at, 5, folder.file("other"));
    }
    run_keys(terminal, keys);
    const std::vector<std::string> after = buffer_lines(editor.current_buffer);
    ASSERT_NE(after, before) << "the command changes the text";

    run_keys(terminal, "^_");
    EXPECT_EQ(buffer_lines(editor.current_buffer), before) << "one undo takes the command back";
    EXPECT_EQ(dot_place(), c.dot) << "the dot stands where the change was";
    // Reading a file makes the other file's text the saved one, so the text undone to differs from
    // it and counts as changed.
    EXPECT_EQ(changed(), changed_before || c.reads) << "changed unless back to the file's text";
    EXPECT_EQ(broken_invariant(), "");

    run_keys(terminal, "M-_");
    EXPECT_EQ(buffer_lines(editor.current_buffer), after) << "redo puts it back";
    // After redo, the read case holds the saved file's text again and is unchanged; every other
    // case is changed.
    EXPECT_EQ(changed(), !c.reads);
    EXPECT_EQ(broken_invariant(), "");

    // Writing back can only be compared to original when the text before the command was still the
    // file's own text.
    if (changed_before || c.reads) return;  // the text before is not the file's
    // Undoes again and writes the buffer to a new file with ^X^W; the bytes must equal the file
    // that was read, line ends included.
    run_keys(terminal, "^_ ^X^W " + folder.file("undone") + " RET");
    EXPECT_EQ(read_file_bytes(folder.file("undone")), original) << "written, the same bytes";
}

// Names the tests after the group, with blanks turned to underscores so that each name is a valid
// identifier for gtest.
INSTANTIATE_TEST_SUITE_P(Groups, UndoStep, testing::ValuesIn(STEP_CASES),
                         [](const testing::TestParamInfo<StepCase>& param) {
                             std::string name;
                             for (const char* p = param.param.group; *p != '\0'; ++p)
                                 name += *p == ' ' ? '_' : *p;
                             return name;
                         });

// Typing after RET and after the ^B motion starts new steps. Undo therefore removes, in order, the
// x, "three", the line break and "one two", reaching the empty text in four steps.
TEST_F(EditorTest, TypingIsOneStepUntilTheLineBreaksOrTheCursorMoves) {
    set_buffer_lines({});
    run_keys(terminal, "\"one two\" RET \"three\" ^B \"x\"");
    const std::vector<std::vector<std::string>> texts = {
        {"one two", "threxe"},
        {"one two",         "three"},
        {"one two",""},
        {"one two"},
        {}
    };
    for (std::size_t i = 1; i < texts.size(); ++i) {
        run_keys(terminal, "^_");
        EXPECT_EQ(buffer_lines(editor.current_buffer), texts[i]) << "undo " << i;
    }
    EXPECT_FALSE(changed()) << "back to the text read";
    // With nothing left, undo rings once and reports it on the last row.
    const int bells = terminal.screen().bells();
    run_keys(terminal, "^_");
    EXPECT_EQ(terminal.screen().bells(), bells + 1);
    EXPECT_EQ(terminal.screen().row(terminal.rows), "[Nothing to undo]");
    // A count of 3 redoes the first three steps, reaching texts[1].
    run_keys(terminal, "M-3 M-_");
    EXPECT_EQ(buffer_lines(editor.current_buffer), texts[1]) << "redo with an argument";
    // The first redo brings back the x; the second has nothing left to redo.
    run_keys(terminal, "M-_ M-_");
    EXPECT_EQ(buffer_lines(editor.current_buffer), texts[0]);
    EXPECT_EQ(terminal.screen().row(terminal.rows), "[Nothing to redo]");
    // ^XU undoes the x again, and typing y records a new change, which drops the x from what redo
    // could bring back.
    run_keys(terminal, "^XU y");
    EXPECT_EQ(buffer_lines(editor.current_buffer), (std::vector<std::string>{"one two", "threye"}))
        << "a change after undo drops what could be redone";
    run_keys(terminal, "M-_");
    EXPECT_EQ(terminal.screen().row(terminal.rows), "[Nothing to redo]");
}

// Every history allocation fails while "yz" is typed. The text still changes, the history is
// dropped with a message, and undo has nothing. Once allocations work again, new changes are
// recorded: ^A ^D deletes the x and ^_ restores it. The buffer stays changed, because the history
// that led back to the text read is gone.
TEST_F(EditorTest, WithoutMemoryForTheHistoryTheChangeHappensAndTheHistoryGoes) {
    set_buffer_lines({"abc"});
    run_keys(terminal, "\"x\" ^E");
    fail_allocations(AllocationSite::HISTORY, 0, FAIL_EVERY);
    run_keys(terminal, "\"yz\"");
    stop_allocation_failures();
    EXPECT_EQ(buffer_lines(editor.current_buffer), (std::vector<std::string>{"xabcyz"}));
    EXPECT_EQ(terminal.screen().row(terminal.rows), "[Out of memory: undo history dropped]");
    EXPECT_TRUE(changed());
    run_keys(terminal, "^_");
    EXPECT_EQ(terminal.screen().row(terminal.rows), "[Nothing to undo]");
    EXPECT_EQ(buffer_lines(editor.current_buffer), (std::vector<std::string>{"xabcyz"}));
    run_keys(terminal, "^D ^A ^D ^_");
    EXPECT_EQ(buffer_lines(editor.current_buffer), (std::vector<std::string>{"xabcyz"}))
        << "later changes are kept again";
    EXPECT_TRUE(changed()) << "the text read cannot come back";
    EXPECT_EQ(broken_invariant(), "");
}

TEST_F(EditorTest, ChangesFarFromTheLastAndFromBothEndsAreUndoneInPlace) {
    // Hundreds of lines from the line of the change before and from either end of the text: the
    // history numbers those lines by the line index, not by a walk.
    std::vector<std::string> lines;
    for (int i = 1; i <= 1000; ++i) lines.push_back("line " + std::to_string(i));
    set_buffer_lines(lines);
    const std::vector<std::string> start = buffer_lines(editor.current_buffer);
    for (const int line : {700, 300}) {
        ++editor.undo_serial;
        goto_line(TRUE, line);
        end_of_line(FALSE, 1);
        ASSERT_EQ(delete_chars(1, false), TRUE);
        ASSERT_EQ(insert_chars(1, '+'), TRUE);
    }
    const std::vector<std::string> end = buffer_lines(editor.current_buffer);
    ASSERT_EQ(end[299], "line 300+line 301");
    ASSERT_EQ(end[698], "line 700+line 701");
    ++editor.undo_serial;
    ASSERT_EQ(undo(FALSE, 2), TRUE);
    EXPECT_EQ(buffer_lines(editor.current_buffer), start);
    ASSERT_EQ(redo(FALSE, 2), TRUE);
    EXPECT_EQ(buffer_lines(editor.current_buffer), end);
    EXPECT_EQ(broken_invariant(), "");
}

class UndoProperty : public EditorTest {};

// Random buffers and random commands: undoing every step must return to the start with the buffer
// unchanged, and redoing the same number of steps must reach the end.
TEST_F(UndoProperty, UndoingEverythingGivesTheStartBackAndRedoingGivesTheEnd) {
    // A fixed seed makes every run the same, and SCOPED_TRACE lists the commands of a failing run,
    // so it can be replayed.
    std::mt19937 random(1234);
    const auto pick = [&](int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(random);
    };
    // Letters, blanks, a tab, braces and a period give the word, indentation and CMODE commands
    // something to act on.
    const std::string letters = "ab  c\t{}.";
    int changed_runs = 0;
    for (int run = 0; run < 300; ++run) {
        reset_editor(terminal);
        // A narrow fill column makes fill-paragraph break even these short lines.
        editor.fill_column = 12;
        std::vector<std::string> lines(static_cast<std::size_t>(pick(0, 8)));
        for (std::string& line : lines) {
            const int length = pick(0, 14);
            for (int i = 0; i < length; ++i) {
                line += letters[static_cast<std::size_t>(
                    pick(0, static_cast<int>(letters.size()) - 1))];
            }
        }
        set_buffer_lines(lines);
        const std::vector<std::string> start = buffer_lines(editor.current_buffer);
        std::string done;
        for (int k = 0; k < 25; ++k) {
            const Action& action =
                ACTIONS[static_cast<std::size_t>(pick(0, static_cast<int>(ACTIONS.size()) - 1))];
            ++editor.undo_serial;
            editor.this_flags = 0;
            // A random flag and a count of 1 to 3. this_flags is cleared before and copied to
            // last_flags after, as between commands, so consecutive kills append.
            action.command(pick(0, 1), pick(1, 3));
            editor.last_flags = editor.this_flags;
            done += std::string(action.name) + "; ";
        }
        const std::vector<std::string> end = buffer_lines(editor.current_buffer);
        if (end != start) ++changed_runs;
        SCOPED_TRACE("run " + std::to_string(run) + ": " + done);
        // A new serial separates the undos from the last action's step.
        ++editor.undo_serial;
        int steps = 0;
        while (undo(FALSE, 1) == TRUE) ++steps;
        EXPECT_EQ(buffer_lines(editor.current_buffer), start);
        EXPECT_EQ(editor.current_buffer->flags & BUF_CHANGED, 0);
        EXPECT_EQ(broken_invariant(), "");
        for (int i = 0; i < steps; ++i) ASSERT_EQ(redo(FALSE, 1), TRUE);
        EXPECT_EQ(redo(FALSE, 1), FALSE) << "nothing more to redo";
        EXPECT_EQ(buffer_lines(editor.current_buffer), end);
        EXPECT_EQ(broken_invariant(), "");
        // Stops at the first failing run so that only one trace is reported.
        if (HasFailure()) break;
    }
    // Guards against a pass where nothing changed: more than 200 of the 300 runs must end with
    // text different from the start.
    EXPECT_GT(changed_runs, 200) << "most runs change the text";
}

}  // namespace
}  // namespace pelmo::test
