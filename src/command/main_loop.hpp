// Start-up and the command loop: the program's entry with its options, the first buffer and
// window, the loop that updates the screen, reads a key, gathers an argument and runs the key's
// command, and the few pieces every command leans on.
#pragma once

#include <cstdint>

namespace pelmo {

/// Runs the editor on the command-line arguments (argv[0] is the program); never returns.
[[noreturn]] void editor_main(int argc, char** argv);

void init_editor(const char* name);

/// n * 10 + digit for a numeric argument, held at INT_MAX instead of overflowing.
int add_digit(int n, int digit);

/// Runs the command bound to `code`, or inserts a printable character.
int execute_key(int code, int f, int n);

/// The command on ^G: beep, end a macro recording, "[Aborted]".
int abort_command(int f, int n);

/// The answer of every text-changing operation in a VIEW buffer.
int refuse_in_view();

int quick_exit(int f, int n);
int exit_pelmo(int f, int n);

/// Ends the process with `status`, the terminal restored when it was opened.
[[noreturn]] void end_process(int status);

}  // namespace pelmo
