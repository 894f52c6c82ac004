// Start-up and the command loop: the program's entry with its options, the first buffer and
// window, the loop that updates the screen, reads a key, gathers an argument and runs the key's
// command, and the few pieces every command leans on.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pelmo {

/// Runs the editor on the command-line arguments (argv[0] is the program); never returns.
[[noreturn]] void editor_main(int argc, char** argv);

void init_editor(const char* name);

/// One turn of the command loop: updates the screen, reads a key (with its argument) and runs
/// its command, or takes a paste.
void main_loop_pass();

/// n * 10 + digit for a numeric argument, held at INT_MAX instead of overflowing.
int add_digit(int n, int digit);

/// Runs the command bound to `code`, or inserts a printable byte or a character typed whole.
int execute_key(int code, int f, int n);

/// The command on ^G: beep, end a macro recording, "[Aborted]".
int abort_command(int f, int n);

/// A paste is read and inserted in pieces of this many bytes at most, each before the next is
/// read: a paste of any size takes no more memory than its text in the buffer.
inline constexpr std::size_t PASTE_PIECE = std::size_t{64} * 1024;

/// Takes the paste whose opening the terminal has delivered, up to its end: its text is
/// inserted exactly as pasted, line ends as line breaks, without word wrap, indentation or key
/// bindings, and recorded into the macro being defined as the keys that insert it. The keys
/// after it are typed keys again (`paste_keys` off).
void take_paste();

int quick_exit(int f, int n);
int exit_pelmo(int f, int n);

/// Ends the process with `status`, the terminal restored when it was opened.
[[noreturn]] void end_process(int status);

/// Run by end_process instead of ending the process, when set: a program that runs the editor
/// inside itself (a test or fuzzing harness) takes control back by throwing from it. A hook that
/// returns is ignored and the process ends.
using EndProcessHook = void (*)(int status);
void set_end_process_hook(EndProcessHook hook);

/// Frees every window, buffer and line and puts the editor's state back as a new process finds
/// it, so that init_editor can start the editor afresh in the same process. The terminal, the
/// process runner and the hooks are the embedding program's choices and stay as they are.
void release_editor();

}  // namespace pelmo
