/*
 * Tests the shell escape commands with a fake process runner that records how each child program
 * would have been started and then writes over the emulated screen. The fixture installs the fake
 * in SetUp and puts back the earlier runner and the SHELL variable in TearDown, so every test can
 * change both freely. Each test drives a command with scripted keys for the prompt and the wait
 * after the child. It then checks the argument list, where the cursor stood, how many keys were
 * left, and whether the screen was redrawn.
 */
#include "shell/shell.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "display/screen.hpp"
#include "host/process.hpp"
#include "support/editor_fixture.hpp"
#include "text/records.hpp"

namespace pelmo::test {
namespace {

/// What the editor looked like from the child's side when a program was run.
struct ChildRun {
    // The program and its arguments, exactly as handed to the runner.
    std::vector<std::string> args;
    // Whether the editor still had the terminal open at the moment of the run.
    bool terminal_open = false;
    int cursor_row = 0;
    int cursor_col = 0;
    // Scripted keys not yet read when the child started.
    std::size_t keys_left = 0;
};

/// Runs nothing; notes each run and scribbles over the screen as a child program would.
class FakeRunner : public ProcessRunner {
public:
    explicit FakeRunner(ScriptTerminal& terminal) : terminal_(terminal) {}

    void run(const std::vector<std::string>& args) override {
        TestScreen& screen = terminal_.screen();
        // The editor's state is taken before the scribble below, so it shows what the editor did,
        // not what the child did.
        runs.push_back({args, terminal_.is_open(), screen.cursor_row(), screen.cursor_col(),
                        terminal_.keys_left()});
        // Standard escape sequences. Text at the cursor, "scribbled" at row 4 column 6, then home
        // and erase the line. This empties row 0, where the buffer's first line was drawn.
        for (char c : std::string("child output\x1b[4;6Hscribbled\x1b[1;1H\x1b[K")) {
            screen.receive(static_cast<unsigned char>(c));
        }
    }

    std::vector<ChildRun> runs;

private:
    ScriptTerminal& terminal_;
};

class ShellEscape : public EditorTest {
protected:
    void SetUp() override {
        EditorTest::SetUp();
        set_process_runner(runner);
        // SHELL is saved before any test changes it, so TearDown can restore it or unset it.
        if (const char* shell = std::getenv("SHELL")) saved_shell = shell;
        set_buffer_lines({"first line", "second line"});
        // The buffer is drawn once so tests can compare the screen before and after a child.
        update_screen();
    }
    void TearDown() override {
        set_process_runner(previous_runner);
        if (saved_shell) {
            setenv("SHELL", saved_shell->c_str(), 1);
        } else {
            unsetenv("SHELL");
        }
    }

    std::string message_row() { return terminal.screen().row(24); }

    // This is bound while the fixture is built, before SetUp installs the fake, so it still names
    // the earlier runner.
    ProcessRunner& previous_runner = process_runner();
    FakeRunner runner{terminal};
    std::optional<std::string> saved_shell;
};

TEST_F(ShellEscape, CommandRunsThroughTheShellThenWaitsForReturn) {
    // The reply ends at the first Return. The five keys after it, x, BEL, space, line feed and
    // Return, are for the wait after the child.
    terminal.add_keys(
        "echo \"a b\" > out.txt\r"
        "x\x07 \n\r");
    EXPECT_EQ(shell_command(FALSE, 1), TRUE);
    ASSERT_EQ(runner.runs.size(), 1U);
    const ChildRun& run = runner.runs[0];
    EXPECT_EQ(run.args, (std::vector<std::string>{"/bin/sh", "-c", "echo \"a b\" > out.txt"}));
    EXPECT_FALSE(run.terminal_open) << "the child needs the terminal's own settings";
    EXPECT_EQ(run.cursor_row, 24);
    EXPECT_EQ(run.cursor_col, 0);
    // All five wait keys are still unread, which shows the prompt read only up to its Return
    // before the child ran.
    EXPECT_EQ(run.keys_left, 5U) << "nothing is read for the wait before the child ends";
    EXPECT_EQ(terminal.keys_left(), 0U) << "every key before Return is swallowed";
    EXPECT_TRUE(terminal.is_open());
    // "first line" has 10 bytes, so none of the swallowed keys was inserted.
    EXPECT_EQ(editor.current_buffer->header->next()->used, 10) << "no key reached the buffer";
}

TEST_F(ShellEscape, RefusedPromptRunsNothing) {
    const struct {
        const char* keys;
        int result;
        const char* message;
    } cases[] = {
        {"\r",     FALSE, "MS-DOS command:"},
        {"ls\x07", ABORT, "[Aborted]"      },
    };
    // An empty reply gives FALSE and leaves the prompt shown. A BEL gives ABORT. Neither runs a
    // child or garbles the screen.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        terminal.add_keys(c.keys);
        EXPECT_EQ(shell_command(FALSE, 1), c.result);
        EXPECT_TRUE(runner.runs.empty());
        EXPECT_EQ(terminal.keys_left(), 0U);
        EXPECT_EQ(message_row(), c.message);
        EXPECT_FALSE(editor.screen_garbled);
    }
}

TEST_F(ShellEscape, ScreenIsRedrawnWholeAfterTheChild) {
    const std::string before = terminal.screen().dump();
    const struct {
        const char* name;
        Command command;
        const char* keys;
    } cases[] = {
        {"sub-shell",     sub_shell,     ""        },
        {"shell-command", shell_command, "true\r\r"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        terminal.add_keys(c.keys);
        EXPECT_EQ(c.command(FALSE, 1), TRUE);
        // The fake's scribble must have changed the dump, or the redraw check below would prove
        // nothing.
        ASSERT_NE(terminal.screen().dump(), before) << "the child wrote over the screen";
        update_screen();
        // One redraw brings back every row, including row 0 that the child erased.
        EXPECT_EQ(terminal.screen().dump(), before);
        EXPECT_FALSE(editor.message_present);
    }
}

TEST_F(ShellEscape, CommandLineReplyStillStartsTheChildOnTheMessageLine) {
    ASSERT_EQ(term_cursor->row, 0)
        << "the cursor stands on the first line, far from the message line";
    // The reply comes from the pending command line. Its quoted word "ls -l" becomes the whole
    // command, and the text after it is not passed on.
    editor.command_line_mode = true;
    copy_text(editor.pending_command_line, sizeof editor.pending_command_line, "\"ls -l\" more");
    terminal.add_keys("\r");
    EXPECT_EQ(shell_command(FALSE, 1), TRUE);
    // Command-line mode is switched off again before the checks, so the redraw below runs in
    // normal mode.
    editor.command_line_mode = false;
    ASSERT_EQ(runner.runs.size(), 1U);
    EXPECT_EQ(runner.runs[0].args, (std::vector<std::string>{"/bin/sh", "-c", "ls -l"}));
    // The child still starts on the message line, row 24, even though the cursor stood on row 0
    // before.
    EXPECT_EQ(runner.runs[0].cursor_row, 24);
    EXPECT_EQ(runner.runs[0].cursor_col, 0);
    EXPECT_EQ(terminal.keys_left(), 0U) << "the Return comes from the keyboard";
    update_screen();
    EXPECT_EQ(terminal.screen().row(0), "first line");
}

TEST_F(ShellEscape, SubShellRunsTheUsersShell) {
    const struct {
        const char* shell;  // nullptr: unset
        const char* program;
    } cases[] = {
        {"/usr/local/bin/myshell", "/usr/local/bin/myshell"},
        {nullptr,                  "/bin/sh"               },
        {"",                       "/bin/sh"               },
    };
    for (const auto& c : cases) {
        // An unset and an empty SHELL both fall back to /bin/sh.
        SCOPED_TRACE(c.shell == nullptr ? "unset" : c.shell);
        if (c.shell == nullptr) {
            unsetenv("SHELL");
        } else {
            setenv("SHELL", c.shell, 1);
        }
        // Runs are cleared so each case sees only its own.
        runner.runs.clear();
        EXPECT_EQ(sub_shell(FALSE, 1), TRUE);
        ASSERT_EQ(runner.runs.size(), 1U);
        EXPECT_EQ(runner.runs[0].args, std::vector<std::string>{c.program});
        EXPECT_FALSE(runner.runs[0].terminal_open);
        EXPECT_EQ(runner.runs[0].cursor_row, 24);
        EXPECT_EQ(runner.runs[0].cursor_col, 0);
        EXPECT_TRUE(terminal.is_open());
        EXPECT_TRUE(editor.screen_garbled);
        // Redraws before the next case so each one starts from an up-to-date screen.
        update_screen();
    }
}

}  // namespace
}  // namespace pelmo::test
