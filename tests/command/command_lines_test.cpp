/*
 * Checks the command-line and command-file layer of the editor through its public entry points.
 * Each fixture builds on the one before: CommandLine feeds text straight into the pending command
 * line, CommandBuffer adds buffers that no window shows, and CommandFile adds a temporary folder.
 * StartupFile changes the current folder and HOME so start-up files can be placed where each test
 * needs them, and SystemFolder maps /etc/pelmo/ names into that folder. Most checks read the
 * bottom screen row after write_message("") has cleared it, so each expected message must have
 * been written by the call under test.
 */
#include "command/command_lines.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "buffers/buffer.hpp"
#include "command/keys.hpp"
#include "command/main_loop.hpp"
#include "display/message.hpp"
#include "edit/insert_delete.hpp"
#include "edit/motion.hpp"
#include "host/host_path.hpp"
#include "support/editor_fixture.hpp"
#include "support/temp_folder.hpp"
#include "text/line.hpp"
#include "text/records.hpp"

namespace pelmo::test {
namespace {

// Checks that some table entries sit directly after others even where alphabetical order would put
// them elsewhere.
TEST(CommandTable, KeepsItsOrderWhereItIsNotAlphabetical) {
    auto index_of = [](const char* name) {
        // A linear search by exact name; a name that is absent gives -1, so its check fails.
        for (std::size_t i = 0; i < std::size(COMMAND_TABLE); ++i) {
            if (std::strcmp(COMMAND_TABLE[i].name, name) == 0) return static_cast<int>(i);
        }
        return -1;
    };
    EXPECT_EQ(index_of("erase-current-buffer"), index_of("describe-key") + 1);
    EXPECT_EQ(index_of("end-macro"), index_of("erase-current-buffer") + 1);
    EXPECT_EQ(index_of("scroll-next-down"), index_of("scroll-next-up") + 1);
}

class CommandLine : public EditorTest {
protected:
    // The copy is bounded by the size of the editor's pending buffer, so an over-long test string
    // is cut rather than overrun.
    void set_pending(const char* text) {
        copy_text(editor.pending_command_line, sizeof editor.pending_command_line, text);
    }
    // Row 24 is read as the message line in every test below.
    std::string message_row() { return terminal.screen().row(24); }
    // The dot's offset within its current line, not within the buffer.
    int dot() const { return editor.current_window->dot.offset; }
};

TEST_F(CommandLine, TokensAreWordsOrQuotedTexts) {
    const struct {
        const char* pending;
        const char* token;
        const char* left;
    } cases[] = {
        {"  one two",         "one",             " two" },
        {"\tone\ttwo",        "one",             "\ttwo"},
        {"\"a b\" c",         "a b",             " c"   },
        {"\"runs to the end", "runs to the end", ""     },
        {"\"\" x",            "",                " x"   },
        {"a\"b\" c",          "a\"b\"",          " c"   },
        {"",                  "",                ""     },
        {" \t ",              "",                ""     },
    };
    // Taken together, the cases show that leading blanks and tabs are skipped and only the
    // separator after a token stays pending. A quote opens a token that runs to the closing quote
    // or to the end of the text. A quote inside a word stays part of that word. An empty or blank
    // line still gives TRUE, with an empty token.
    for (const auto& c : cases) {
        set_pending(c.pending);
        char token[256];
        EXPECT_EQ(next_token(token, sizeof token), TRUE);
        EXPECT_STREQ(token, c.token) << c.pending;
        EXPECT_STREQ(editor.pending_command_line, c.left) << c.pending;
    }
}

// token holds three characters plus the terminator, so "abc" is kept and "defgh" is dropped rather
// than left pending for the next call.
TEST_F(CommandLine, LongTokenIsCutToItsAreaAndTakenWhole) {
    set_pending("abcdefgh next");
    char token[4];
    next_token(token, sizeof token);
    EXPECT_STREQ(token, "abc");
    EXPECT_STREQ(editor.pending_command_line, " next");
}

TEST_F(CommandLine, NumericArgumentTokens) {
    const struct {
        const char* line;
        int result;
        int fill_column;
    } cases[] = {
        {"42 set-fill-column",                   TRUE,  42     },
        {"4x2 set-fill-column",                  TRUE,  42     },
        {"007 set-fill-column",                  TRUE,  7      },
        {"99999999999999999999 set-fill-column", TRUE,  INT_MAX},
        {"+5 set-fill-column",                   FALSE, 72     }, // '+' starts no number
        {"set-fill-column 50",                   TRUE,  72     }, // the 50 stays pending
    };
    // Traced from the cases: "4x2" gives 42, so non-digits inside the number token are passed
    // over, and "007" gives 7. An overlong run of digits is held at INT_MAX instead of wrapping. A
    // leading '+' makes the token a name, and no command has that name. The fill column is reset
    // to 72 before each case, so a line that does not change it shows 72.
    for (const auto& c : cases) {
        editor.fill_column = 72;
        EXPECT_EQ(run_command_line(c.line), c.result) << c.line;
        EXPECT_EQ(editor.fill_column, c.fill_column) << c.line;
    }
}

TEST_F(CommandLine, SignedArgumentsReachTheCommandWithTheFlag) {
    // kill-to-end-of-line tells the forms apart: no argument kills to the end of the line, 0
    // kills back to its start, a positive count kills whole lines, a negative one is refused.
    const struct {
        const char* line;
        int result;
        std::vector<std::string> lines;
    } cases[] = {
        {"kill-to-end-of-line",              TRUE,  {"abc", "xyz"}   },
        {"- kill-to-end-of-line",            TRUE,  {"def", "xyz"}   },
        {"1 kill-to-end-of-line",            TRUE,  {"abcxyz"}       },
        {"-3 kill-to-end-of-line",           FALSE, {"abcdef", "xyz"}},
        {"-99999999999 kill-to-end-of-line", FALSE, {"abcdef", "xyz"}},
    };
    // Dot at offset 3 of "abcdef" in each case: a lone "-" keeps "def", and "1" removes "def" with
    // the line break, joining "abcxyz". A count too large for an int is refused like -3 and leaves
    // the lines as they were.
    for (const auto& c : cases) {
        set_buffer_lines({"abcdef", "xyz"});
        editor.current_window->dot.offset = 3;
        EXPECT_EQ(run_command_line(c.line), c.result) << c.line;
        EXPECT_EQ(buffer_lines(editor.current_buffer), c.lines) << c.line;
    }
}

TEST_F(CommandLine, RestOfTheLineAnswersThePrompts) {
    set_buffer_lines({"abcdef"});
    // A count before the name repeats the command, moving from 0 to 3.
    EXPECT_EQ(run_command_line("3 forward-character"), TRUE);
    EXPECT_EQ(dot(), 3);
    // After the name, "3" is not an argument, so the dot moves only one place, from 3 to 4.
    EXPECT_EQ(run_command_line("forward-character 3"), TRUE);
    EXPECT_EQ(dot(), 4);
    EXPECT_STREQ(editor.pending_command_line, " 3") << "left pending, never consumed";
    // Here the word after the name is taken as the reply to the mode prompt, so add-mode needs no
    // keyboard input.
    EXPECT_EQ(run_command_line("add-mode WRAP"), TRUE);
    EXPECT_NE(editor.current_buffer->modes & MODE_WRAP, 0);
    EXPECT_FALSE(editor.command_line_mode);
}

TEST_F(CommandLine, LineWithoutACommandName) {
    // Names are compared whole and with their case.
    for (const char* line : {"3", "-", "", "   ", "bogus 3", "Yank", "yan"}) {
        // The message row is cleared first so the check below sees a message written by this line.
        write_message("");
        EXPECT_EQ(run_command_line(line), FALSE) << line;
        EXPECT_EQ(message_row(), "[No such Function]") << line;
    }
}

TEST_F(CommandLine, NestedCommandLinesRestoreTheMode) {
    set_buffer_lines({"abcdef"});
    // The quoted text is one token, so the inner line runs whole as the argument of the outer
    // command.
    EXPECT_EQ(run_command_line("execute-command-line \"2 forward-character\""), TRUE);
    EXPECT_EQ(dot(), 2);
    EXPECT_FALSE(editor.command_line_mode);
    EXPECT_EQ(run_command_line("execute-command-line"), FALSE)
        << "the missing line is an empty one, which names no command";
    EXPECT_EQ(message_row(), "[No such Function]");
}

TEST_F(CommandLine, ExecuteCommandLineFromTheKeyboard) {
    set_buffer_lines({"abcdef"});
    // Keys are queued before the call; the carriage return ends the reply to the prompt.
    terminal.add_keys("3 forward-character\r");
    EXPECT_EQ(execute_command_line(FALSE, 1), TRUE);
    EXPECT_EQ(dot(), 3);
    terminal.add_keys("\r");
    EXPECT_EQ(execute_command_line(FALSE, 1), FALSE) << "an empty reply runs nothing";
    // A lone \x07 key cancels the prompt, and the result is ABORT rather than FALSE.
    terminal.add_keys("\x07");
    EXPECT_EQ(execute_command_line(FALSE, 1), ABORT);
}

class CommandBuffer : public CommandLine {
protected:
    /// A buffer that no window shows, holding these lines.
    Buffer* make_buffer(const char* name, const std::vector<std::string>& lines) {
        // Passing true asks lookup_buffer for a buffer of that name; the code below uses the
        // returned pointer without a null check.
        Buffer* bp = lookup_buffer(name, true, 0);
        for (const std::string& text : lines) {
            Line* line = line_alloc(static_cast<int>(text.size()));
            std::memcpy(line->text(), text.data(), text.size());
            // Linking each line before the header places it after the lines already added, so the
            // buffer keeps the given order.
            link_line_before(line, bp->header);
        }
        // The buffer's own saved dot starts on its first line, where a run of it begins.
        bp->dot.line = bp->header->next();
        return bp;
    }
    // Reads the line under the current window's dot, which a failing run leaves on the failing
    // line.
    std::string line_at_dot() const { return line_text(editor.current_window->dot.line); }
};

TEST_F(CommandBuffer, RunsEveryLineButComments) {
    set_buffer_lines({"abcdef"});
    Buffer* bp =
        make_buffer("cmds", {"; a comment", "", "2 forward-character", ";", "end-of-line"});
    // Comment lines and empty lines are passed over. The dot moves to 2 and then to the end of
    // "abcdef", which is 6.
    EXPECT_EQ(run_buffer(bp), TRUE);
    EXPECT_EQ(dot(), 6);
    // A buffer with no lines runs nothing and still counts as a success.
    EXPECT_EQ(run_buffer(make_buffer("empty", {})), TRUE);
}

TEST_F(CommandBuffer, FailingLineStopsTheRunWithTheDotOnIt) {
    set_buffer_lines({"forward-character", "forward-character", "  ;x", "end-of-line"});
    Buffer* main = editor.current_buffer;
    // The buffer runs its own lines. The two moves shift the dot within the first line before the
    // third line fails.
    EXPECT_EQ(run_buffer(main), FALSE);
    EXPECT_EQ(message_row(), "[No such Function]") << "leading blanks make no comment";
    // On failure the window's dot is put at the start of the failing line, offset 0, and the
    // buffer's saved dot matches it.
    EXPECT_EQ(line_at_dot(), "  ;x");
    EXPECT_EQ(dot(), 0);
    EXPECT_EQ(main->dot.line, editor.current_window->dot.line);

    Buffer* hidden = make_buffer("hidden", {"set-mark", "bogus", "set-mark"});
    EXPECT_EQ(run_buffer(hidden), FALSE);
    // For a buffer shown in no window, the failing line is marked in the buffer's own saved dot.
    EXPECT_EQ(line_text(hidden->dot.line), "bogus") << "the saved dot of an unshown buffer";
}

TEST_F(CommandBuffer, LineLongerThanACommandLineIsSkippedWholeAndNamed) {
    set_buffer_lines({"abcdefghij"});
    // Pads with blanks to an exact length, so the 255 and 256 cases sit on either side of the
    // limit.
    const auto padded = [](std::string text, std::size_t length) {
        text.resize(length, ' ');
        return text;
    };
    const std::vector<std::string> lines = {
        padded("forward-character", 255),   padded("4 forward-character", 256),
        padded("; a long comment", 600),    "forward-character",
        padded("4 forward-character", 300),
    };
    Buffer* bp = make_buffer("long", lines);
    EXPECT_EQ(run_buffer(bp), FALSE);
    EXPECT_EQ(dot(), 2) << "the lines around the long ones ran, no piece of a long one did";
    EXPECT_EQ(message_row(), "[Skipped line 2: longer than 255 characters]");
    // The command buffer's dot is left on that first skipped line.
    EXPECT_EQ(bp->dot.line, bp->header->next()->next());
}

TEST_F(CommandBuffer, BufferThatEditsItsOwnLinesRunsOnByPosition) {
    // The second line deletes itself and the first; the run goes on with the line that is
    // third now, which fails.
    set_buffer_lines({"beginning-of-file", "2 kill-to-end-of-line", "a", "b", "c"});
    // After the kill, position 3 holds "c", which names no command, so the run fails with the dot
    // on it.
    EXPECT_EQ(run_buffer(editor.current_buffer), FALSE);
    EXPECT_EQ(buffer_lines(editor.current_buffer), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(line_at_dot(), "c");
}

TEST_F(CommandBuffer, BufferThatRunsItselfStopsAtTheNestingLimit) {
    Buffer* bp = make_buffer("loop", {"execute-buffer loop"});
    // Each line starts a nested run of the same buffer until the depth check refuses one.
    EXPECT_EQ(run_buffer(bp), FALSE);
    EXPECT_EQ(message_row(), "[Command files nested too deeply]");
    // A fresh top-level run fails in the same way, so the first run left no depth behind.
    EXPECT_EQ(run_command_line("execute-buffer loop"), FALSE) << "the depth is counted anew";
}

TEST_F(CommandBuffer, BufferDeletedByItsOwnLineStopsTheRun) {
    // A buffer made after the deletion may take the deleted one's memory.
    make_buffer("swap", {"delete-buffer replaced", "select-buffer fresh", "select-buffer main"});
    const struct {
        const char* name;
        std::vector<std::string> lines;
    } cases[] = {
        {"gone",     {"delete-buffer gone", "forward-character"} },
        {"replaced", {"execute-buffer swap", "forward-character"}},
    };
    // A dot of 0 shows that the forward-character after the deleting line never ran.
    for (const auto& c : cases) {
        set_buffer_lines({"abc"});
        EXPECT_EQ(run_buffer(make_buffer(c.name, c.lines)), FALSE) << c.name;
        EXPECT_EQ(message_row(), "[Command buffer was deleted]") << c.name;
        EXPECT_EQ(lookup_buffer(c.name, false, 0), nullptr) << c.name;
        EXPECT_EQ(dot(), 0) << c.name;
    }
}

TEST_F(CommandBuffer, BufferDeletedInARunNestedInItsOwnRunStopsBoth) {
    set_buffer_lines({"abc"});
    // The first two lines of "rec" empty themselves, so that the run of "rec" nested in the
    // second one passes over them to the third, which deletes "rec".
    const std::vector<std::string> empty_first = {"select-buffer rec", "beginning-of-file",
                                                  "kill-to-end-of-line", "select-buffer main"};
    std::vector<std::string> empty_second = empty_first;
    empty_second.insert(empty_second.begin() + 2, "next-line");
    empty_second.emplace_back("execute-buffer rec");
    make_buffer("first", empty_first);
    make_buffer("second", empty_second);
    Buffer* bp = make_buffer("rec", {"execute-buffer first", "execute-buffer second",
                                     "delete-buffer rec", "end-of-line"});
    // Exactly one queued key; keys_left of 0 shows the deletion asked once and took the answer.
    terminal.add_keys("y");  // the changes to "rec" are discarded
    EXPECT_EQ(run_buffer(bp), FALSE);
    EXPECT_EQ(terminal.keys_left(), 0u);
    EXPECT_EQ(message_row(), "[Command buffer was deleted]");
    EXPECT_EQ(lookup_buffer("rec", false, 0), nullptr);
    EXPECT_EQ(dot(), 0);
}

// The dot is not reset between cases, so each case starts where the one before it left off.
TEST_F(CommandBuffer, ExecuteBufferRunsItNTimes) {
    set_buffer_lines({"abcdef"});
    make_buffer("step", {"forward-character"});
    const struct {
        const char* keys;
        int n;
        int result;
        int dot;
        const char* message;  // nullptr: whatever the failing command wrote
    } cases[] = {
        {"step\r",   2,  TRUE,  2, "Execute buffer: step"        },
        {"step\r",   0,  TRUE,  2, "Execute buffer: step"        },
        {"step\r",   -1, TRUE,  2, "Execute buffer: step"        },
        {"nobody\r", 1,  FALSE, 2, "Execute buffer: nobody"      }, // no message of its own
        {"[List]\r", 1,  FALSE, 2, "Cannot select builtin buffer"},
        {"\r",       1,  FALSE, 2, "Execute buffer:"             },
        {"step\r",   9,  FALSE, 0, nullptr                       }, // fails past the last line
    };
    // With n 2 the dot moves from 0 to 2; n 0 and -1 succeed without moving. For "nobody" the
    // prompt stays on the message row, and a builtin name or an empty reply is refused. With n 9
    // the moves run past the end of "abcdef", one run fails, and the dot ends at 0.
    for (const auto& c : cases) {
        terminal.add_keys(c.keys);
        EXPECT_EQ(execute_buffer(TRUE, c.n), c.result) << c.keys << c.n;
        EXPECT_EQ(dot(), c.dot) << c.keys << c.n;
        if (c.message != nullptr) {
            EXPECT_EQ(message_row(), c.message) << c.keys << c.n;
        }
    }
}

class CommandFile : public CommandBuffer {
protected:
    // Each test gets its own temporary folder for the files it writes.
    TempFolder folder;
};

TEST_F(CommandFile, RunsInABufferOfItsOwnThatGoesAway) {
    set_buffer_lines({"abcdef"});
    // Lines end in CR LF; the comment line is skipped, and the two moves leave the dot at 3.
    const std::string path =
        folder.make_file("steps.rc", "; moves\r\n2 forward-character\r\nforward-character\r\n");
    EXPECT_EQ(run_file(path.c_str()), TRUE);
    EXPECT_EQ(dot(), 3);
    // After a successful run, the buffer named after the file is removed and main is current
    // again.
    EXPECT_EQ(lookup_buffer("steps.rc", false, 0), nullptr);
    EXPECT_STREQ(editor.current_buffer->name, "main");
}

TEST_F(CommandFile, FailingFileLeavesItsBufferWithTheDotOnTheFailingLine) {
    const std::string path = folder.make_file("bad.rc", "set-mark\nnonsense\nset-mark\n");
    // A failed run keeps the file's buffer, in view mode only, with its dot on the failing line.
    EXPECT_EQ(run_file(path.c_str()), FALSE);
    Buffer* bp = lookup_buffer("bad.rc", false, 0);
    ASSERT_NE(bp, nullptr);
    EXPECT_EQ(bp->modes, MODE_VIEW);
    EXPECT_EQ(line_text(bp->dot.line), "nonsense");
    EXPECT_EQ(editor.current_buffer, editor.current_window->buffer);
}

TEST_F(CommandFile, MissingFileIsReportedByTheReader) {
    EXPECT_EQ(run_file(folder.file("absent.rc").c_str()), FALSE);
    // The absent file is reported by the file reader's own message, not by the run.
    EXPECT_EQ(message_row(), "[New file]");
}

TEST_F(CommandFile, ExecuteFileRunsItNTimes) {
    set_buffer_lines({"abcdef"});
    const std::string path = folder.make_file("one.rc", "forward-character\n");
    terminal.add_keys(path + "\r");
    // The file runs four times, moving the dot from 0 to 4; with n 0 it runs nothing.
    EXPECT_EQ(execute_file(TRUE, 4), TRUE);
    EXPECT_EQ(dot(), 4);
    terminal.add_keys(path + "\r");
    EXPECT_EQ(execute_file(TRUE, 0), TRUE);
    EXPECT_EQ(dot(), 4);
}

TEST_F(CommandFile, FileThatRunsItselfStopsAtTheNestingLimit) {
    const std::string path = folder.file("self.rc");
    // The file runs itself by its full path, so each run nests one level deeper until the limit is
    // reached.
    folder.make_file("self.rc", "execute-file " + path + "\n");
    EXPECT_EQ(run_file(path.c_str()), FALSE);
    EXPECT_EQ(message_row(), "[Command files nested too deeply]");
}

/// Runs in a folder of its own as the current folder, with HOME pointing where a test says.
class StartupFile : public CommandLine {
protected:
    // Saves the current folder and HOME before changing them, so TearDown can put back both.
    void SetUp() override {
        CommandLine::SetUp();
        saved_folder = std::filesystem::current_path();
        if (const char* home = std::getenv("HOME")) saved_home = home;
        std::filesystem::create_directory(folder.file("home"));
        std::filesystem::create_directory(folder.file("here"));
        std::filesystem::current_path(folder.file("here"));
        setenv("HOME", folder.file("home").c_str(), 1);
        // 72 is the baseline: a start-up file that runs sets 40 or 50, and a skipped one leaves
        // 72.
        editor.fill_column = 72;
    }
    void TearDown() override {
        std::filesystem::current_path(saved_folder);
        // If HOME was unset before the test, it is removed again rather than left set.
        if (saved_home) {
            setenv("HOME", saved_home->c_str(), 1);
        } else {
            unsetenv("HOME");
        }
    }
    /// Writes a start-up file that sets the fill column to `column`: a new file, the user's own.
    std::string make_startup_file(const std::string& folder_name, int column, mode_t mode) {
        // Removing first makes a fresh file owned by the current user, even after a case that gave
        // it away.
        std::filesystem::remove(folder.file(folder_name + "/pelmo.rc"));
        std::string path = folder.make_file(folder_name + "/pelmo.rc",
                                            std::to_string(column) + " set-fill-column\n");
        // chmod after creation sets the exact mode, whatever the umask gave the new file.
        chmod(path.c_str(), mode);
        return path;
    }

    /// Gives the file, or the link itself, to the user nobody; only root can.
    static void give_to_nobody(const std::string& path) {
        // lchown changes the link itself rather than its target; a group of -1 leaves the group as
        // it is.
        ASSERT_EQ(lchown(path.c_str(), 65534, static_cast<gid_t>(-1)), 0) << path;
    }

    TempFolder folder;
    std::filesystem::path saved_folder;
    std::optional<std::string> saved_home;
};

TEST_F(StartupFile, HomeFileComesFirst) {
    make_startup_file("home", 40, 0644);
    make_startup_file("here", 50, 0644);
    // Only the first file found runs: 40 from home wins over 50 from the current folder.
    EXPECT_EQ(run_startup_file(), TRUE);
    EXPECT_EQ(editor.fill_column, 40);
    EXPECT_EQ(lookup_buffer("pelmo.rc", false, 0), nullptr) << "its buffer goes away";
}

TEST_F(StartupFile, CurrentFolderFileRunsWhenItIsTheUsersOwn) {
    make_startup_file("here", 50, 0644);
    EXPECT_EQ(run_startup_file(), TRUE);
    EXPECT_EQ(editor.fill_column, 50);
    write_message("");
    // The note about a skipped file is written only here, so an empty row means nothing was noted.
    report_skipped_startup_file();
    EXPECT_EQ(message_row(), "") << "nothing was skipped";
    unsetenv("HOME");
    editor.fill_column = 72;
    // With HOME unset, the current-folder file is still found and sets 50.
    EXPECT_EQ(run_startup_file(), TRUE);
    EXPECT_EQ(editor.fill_column, 50) << "without HOME the search path is tried";
}

TEST_F(StartupFile, CurrentFolderFileOthersMayWriteIsSkipped) {
    // 0664 lets the group write the file and 0646 lets others write it; either mode causes a skip.
    for (mode_t mode : {0664, 0646}) {
        make_startup_file("here", 50, mode);
        write_message("");
        EXPECT_EQ(run_startup_file(), TRUE) << std::oct << mode;
        EXPECT_EQ(editor.fill_column, 72) << std::oct << mode;
        EXPECT_EQ(message_row(), "") << "the note waits for the end of start-up";
        report_skipped_startup_file();
        EXPECT_EQ(message_row(), "[Skipped ./pelmo.rc: not yours or writable by others]");
    }
}

TEST_F(StartupFile, CurrentFolderFileOfAnotherUserIsSkipped) {
    if (geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
    const std::string path = make_startup_file("here", 50, 0644);
    ASSERT_EQ(chown(path.c_str(), 65534, static_cast<gid_t>(-1)), 0);
    EXPECT_EQ(run_startup_file(), TRUE);
    EXPECT_EQ(editor.fill_column, 72);
    report_skipped_startup_file();
    EXPECT_EQ(message_row(), "[Skipped ./pelmo.rc: not yours or writable by others]");
}

TEST_F(StartupFile, HomeFileRunsOnlyWhenItIsTheUsersOwn) {
    make_startup_file("here", 50, 0644);
    const std::string note =
        "[Skipped " + folder.file("home/pelmo.rc") + ": not yours or writable by others]";
    const struct {
        mode_t mode;
        bool nobodys;
        int column;  // 50: skipped, and the search path went on
    } cases[] = {
        {0644, false, 40},
        {0664, false, 50},
        {0646, false, 50},
        {0644, true,  50},
    };
    // A skipped home file lets the search go on to the current-folder file, which sets 50. The
    // note then names the home file by its full path. Cases that give the file away run only as
    // root.
    for (const auto& c : cases) {
        if (c.nobodys && geteuid() != 0) continue;  // only root can give a file away
        const std::string path = make_startup_file("home", 40, c.mode);
        if (c.nobodys) give_to_nobody(path);
        editor.fill_column = 72;
        EXPECT_EQ(run_startup_file(), TRUE);
        EXPECT_EQ(editor.fill_column, c.column) << std::oct << c.mode << c.nobodys;
        write_message("");
        report_skipped_startup_file();
        EXPECT_EQ(message_row(), c.column == 40 ? "" : note) << std::oct << c.mode << c.nobodys;
    }
}

TEST_F(StartupFile, LinkRunsOnlyWhenTheLinkAndItsFileAreBothTheUsersOwn) {
    std::filesystem::create_directory(folder.file("there"));
    const std::string link = folder.file("here/pelmo.rc");
    const struct {
        const char* target;
        mode_t target_mode;
        bool nobodys_target;
        bool nobodys_link;
        bool runs;
    } cases[] = {
        {"../there/pelmo.rc", 0644, false, false, true },
        {"",                  0644, false, false, true }, // the folder's full name
        {"../there/pelmo.rc", 0664, false, false, false},
        {"../there/pelmo.rc", 0644, true,  false, false},
        {"../there/pelmo.rc", 0644, false, true,  false},
    };
    // Traced: a relative link and an absolute link both run when the link and its target are the
    // user's own. A group-writable target, or a target or link owned by another user, causes a
    // skip. The note names the link's path, not the target's.
    for (const auto& c : cases) {
        if ((c.nobodys_target || c.nobodys_link) && geteuid() != 0) continue;
        const std::string target = make_startup_file("there", 50, c.target_mode);
        if (c.nobodys_target) give_to_nobody(target);
        std::filesystem::remove(link);
        // An empty target in the table stands for the target's full path.
        std::filesystem::create_symlink(c.target[0] == '\0' ? target : c.target, link);
        if (c.nobodys_link) give_to_nobody(link);
        editor.fill_column = 72;
        EXPECT_EQ(run_startup_file(), TRUE);
        EXPECT_EQ(editor.fill_column, c.runs ? 50 : 72) << c.target << std::oct << c.target_mode;
        write_message("");
        report_skipped_startup_file();
        EXPECT_EQ(message_row(),
                  c.runs ? "" : "[Skipped ./pelmo.rc: not yours or writable by others]");
    }
    std::filesystem::remove(folder.file("there/pelmo.rc"));
    // With the target removed, the link dangles, and it is ignored without a note.
    EXPECT_EQ(run_startup_file(), TRUE) << "a link that leads nowhere is no file";
    write_message("");
    report_skipped_startup_file();
    EXPECT_EQ(message_row(), "");
}

/// Names in /etc/pelmo/ stand for names in the folder "etc-pelmo" of the test's own.
class SystemFolder : public StartupFile {
protected:
    void SetUp() override {
        StartupFile::SetUp();
        system_folder = folder.file("etc-pelmo");
        std::filesystem::create_directory(system_folder);
        // The lambda captures nothing, so it reaches the folder through the static member. Names
        // outside /etc/pelmo/ pass through unchanged.
        set_path_map([](const char* name) {
            const std::string_view text = name;
            const std::string_view prefix = "/etc/pelmo/";
            if (!text.starts_with(prefix)) return std::string(text);
            return system_folder + '/' + std::string(text.substr(prefix.size()));
        });
    }
    void TearDown() override {
        // Clears the map before the base TearDown, so later tests see real paths.
        set_path_map(nullptr);
        StartupFile::TearDown();
    }

    static inline std::string system_folder;
};

TEST_F(SystemFolder, FileRunsWhoeverOwnsItWhileOnlyRootMayChangeTheFolder) {
    if (geteuid() != 0) GTEST_SKIP() << "only root can give a folder to another user";
    // The file is writable by everyone and owned by another user, yet it still runs when the
    // folder is safe.
    give_to_nobody(make_startup_file("etc-pelmo", 50, 0666));
    const struct {
        mode_t folder_mode;
        uid_t folder_owner;
        bool runs;
    } cases[] = {
        {0755, 0,     true },
        {0775, 0,     false},
        {0757, 0,     false},
        {0755, 65534, false},
    };
    // Only a folder owned by root with mode 0755 lets the file run. A group- or other-writable
    // folder, or another owner, causes a skip. The note names the /etc/pelmo path, not the mapped
    // one.
    for (const auto& c : cases) {
        ASSERT_EQ(chmod(system_folder.c_str(), c.folder_mode), 0);
        ASSERT_EQ(chown(system_folder.c_str(), c.folder_owner, static_cast<gid_t>(-1)), 0);
        editor.fill_column = 72;
        EXPECT_EQ(run_startup_file(), TRUE);
        EXPECT_EQ(editor.fill_column, c.runs ? 50 : 72) << std::oct << c.folder_mode;
        write_message("");
        report_skipped_startup_file();
        EXPECT_EQ(message_row(), c.runs ? ""
                                        : "[Skipped /etc/pelmo/pelmo.rc: not yours or writable "
                                          "by others]");
    }
}

TEST_F(StartupFile, NoFileOrAFolderOfThatNameRunsNothingSilently) {
    // With no start-up file anywhere, the call still succeeds.
    EXPECT_EQ(run_startup_file(), TRUE);
    // Folders named like the start-up file are ignored, and no note is written.
    std::filesystem::create_directory(folder.file("home/pelmo.rc"));
    std::filesystem::create_directory(folder.file("here/pelmo.rc"));
    EXPECT_EQ(run_startup_file(), TRUE);
    EXPECT_EQ(editor.fill_column, 72);
    EXPECT_EQ(message_row(), "");
}

TEST_F(StartupFile, HelpFileInTheCurrentFolderIsFoundWhoeverMayWriteIt) {
    char path[FILE_NAME_SIZE];
    // Before the file exists, the search reports that nothing was found.
    EXPECT_FALSE(find_on_search_path("pelmo.hlp", path));
    const std::string help = folder.make_file("here/pelmo.hlp", "help\n");
    // Mode 0666 shows the ownership and mode rules of start-up files do not apply to this search;
    // it returns the relative name it tried.
    chmod(help.c_str(), 0666);
    ASSERT_TRUE(find_on_search_path("pelmo.hlp", path));
    EXPECT_STREQ(path, "./pelmo.hlp");
}

}  // namespace
}  // namespace pelmo::test
