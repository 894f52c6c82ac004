// The program: checks that there is a terminal to edit on, puts the Linux tty behind the
// editor's terminal and starts the editor.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "command/main_loop.hpp"
#include "display/terminal.hpp"
#include "files/recovery.hpp"
#include "host/tty_terminal.hpp"
#include "text/characters.hpp"

namespace {

/// False, with the reason on standard error, when the editor cannot run on this terminal.
bool terminal_fits() {
    if (isatty(STDIN_FILENO) == 0) {
        std::fputs("pelmo: standard input is not a terminal\n", stderr);
        return false;
    }
    int height = 0;
    int width = 0;
    // A terminal that does not tell its size is served at the size the terminal starts with.
    if (!pelmo::tty_size(height, width)) return true;
    if (height < pelmo::MIN_SCREEN_ROWS || width < pelmo::MIN_SCREEN_COLS) {
        std::fprintf(stderr,
                     "pelmo: the terminal has %d rows and %d columns; it needs at least %d rows "
                     "and %d columns\n",
                     height, width, pelmo::MIN_SCREEN_ROWS, pelmo::MIN_SCREEN_COLS);
        return false;
    }
    return true;
}

constexpr char VERSION_TEXT[] = "pelmo " PELMO_VERSION "\n";
constexpr char HELP_TEXT[] =
    "Usage: pelmo [-e] [-v] [FILE...]\n"
    "       pelmo --recover [NAME]\n"
    "A full-screen text editor for the terminal.\n"
    "\n"
    "  -v         show the files named after it read-only (VIEW mode)\n"
    "  -e         make the files named after it editable again\n"
    "  --recover  list the unsaved changes that editors which ended without leaving\n"
    "             kept in journals, and exit\n"
    "  --recover NAME\n"
    "             start with the changes kept for the file or buffer NAME recovered\n"
    "  --help     print this text and exit\n"
    "  --version  print the version and exit\n"
    "\n"
    "The first file is read at once; later files are read when their buffers are first shown.\n"
    "Other options are ignored. Leave with ^X^C.\n";

/// The text that --help or --version asks for, or null when the editor is to run. These two
/// must answer without a terminal, so they are looked at before anything else.
const char* information_asked(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0) return HELP_TEXT;
        if (std::strcmp(argv[i], "--version") == 0) return VERSION_TEXT;
    }
    return nullptr;
}

/// Where --recover stands among the arguments; 0 when it is not there.
int recover_option(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--recover") == 0) return i;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (const char* text = information_asked(argc, argv)) {
        std::fputs(text, stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    const int recover_at = recover_option(argc, argv);
    if (recover_at > 0 && recover_at + 1 >= argc) {
        pelmo::list_journals(stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    if (recover_at > 0) {
        pelmo::recover_when_started(argv[recover_at + 1]);
        // The name is no file to read.
        std::copy(argv + recover_at + 2, argv + argc + 1, argv + recover_at);
        argc -= 2;
    }
    if (!terminal_fits()) return 1;
    // Never destroyed: the editor ends through exit(), and the exit hook still closes it.
    pelmo::choose_text_locale();
    pelmo::TtyTerminal terminal;
    terminal.take_size();
    pelmo::set_terminal(terminal);
    pelmo::editor_main(argc, argv);
}
