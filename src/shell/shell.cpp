// The two ways out to the system and back: an interactive shell, and one command line run by
// the shell. The child gets the terminal as the editor found it; the screen is redrawn whole
// afterwards, since the child may have written anything anywhere.
#include "shell/shell.hpp"

#include <cstdlib>
#include <string>
#include <vector>

#include "command/prompts.hpp"
#include "display/message.hpp"
#include "display/screen.hpp"
#include "display/terminal.hpp"
#include "host/process.hpp"
#include "text/records.hpp"

namespace pelmo {

namespace {

constexpr int COMMAND_REPLY_SIZE = 256;
constexpr const char* COMMAND_INTERPRETER = "/bin/sh";
constexpr int RETURN_KEY = 13;

/// The user's own shell; an empty SHELL names no program, so it counts as unset.
const char* interactive_shell() {
    const char* shell = std::getenv("SHELL");
    return shell != nullptr && *shell != '\0' ? shell : COMMAND_INTERPRETER;
}

/// Runs the program from the start of the message line on the terminal in the settings it had
/// before the editor, and takes raw mode back when the program ends. From then on the terminal
/// no longer shows what the editor last drew there.
void run_child(const std::vector<std::string>& args) {
    // Also when no prompt has put the cursor there (a reply from a macro or a command line):
    // the child's output starts below the windows, and the redraw's first move is never skipped
    // as one to where the cursor already stands.
    move_cursor(term().rows, 0);
    term().flush();
    term().close();
    process_runner().run(args);
    term().open();
    term().flush();
    editor.screen_garbled = true;
}

/// Waits for Return at the keyboard, also while a macro plays.
void wait_for_return() {
    for (int c = 0; c != RETURN_KEY && c != SESSION_ENDED;) c = term().get_char();
}

}  // namespace

int sub_shell(int, int) {
    run_child({interactive_shell()});
    return TRUE;
}

int shell_command(int, int) {
    char reply[COMMAND_REPLY_SIZE];
    const int status = prompt_reply("MS-DOS command: ", reply, COMMAND_REPLY_SIZE);
    if (status != TRUE) return status;
    run_child({COMMAND_INTERPRETER, "-c", reply});
    wait_for_return();
    return TRUE;
}

}  // namespace pelmo
