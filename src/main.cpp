// The program: checks that there is a terminal to edit on, puts the Linux tty behind the
// editor's terminal and starts the editor.
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>

#include "command/main_loop.hpp"
#include "display/terminal.hpp"
#include "host/tty_terminal.hpp"

namespace {

constexpr int SCREEN_ROWS = 25;
constexpr int SCREEN_COLS = 80;

/// False, with the reason on standard error, when the editor cannot run on this terminal.
bool terminal_fits() {
    if (isatty(STDIN_FILENO) == 0) {
        std::fputs("pelmo: standard input is not a terminal\n", stderr);
        return false;
    }
    winsize size{};
    // A terminal that does not tell its size (0 x 0) is taken to be big enough.
    if (ioctl(STDIN_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0) {
        return true;
    }
    if (size.ws_row < SCREEN_ROWS || size.ws_col < SCREEN_COLS) {
        std::fprintf(stderr,
                     "pelmo: the terminal has %d rows and %d columns; it needs at least %d rows "
                     "and %d columns\n",
                     size.ws_row, size.ws_col, SCREEN_ROWS, SCREEN_COLS);
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (!terminal_fits()) return 1;
    // Never destroyed: the editor ends through exit(), and the exit hook still closes it.
    pelmo::TtyTerminal terminal;
    pelmo::set_terminal(terminal);
    pelmo::editor_main(argc, argv);
}
