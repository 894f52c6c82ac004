// The commands that look at and change the key bindings, run commands by name, and show help;
// the text form of key codes and the prompts that read a key or a command name.
#pragma once

#include "text/records.hpp"

namespace pelmo {

/// Room for the longest key name, "M-^XFN^c" or "M-^X" and a character of four bytes, and its
/// terminating 0.
inline constexpr int KEY_NAME_SIZE = 9;

/// Writes the name of a key code: "M-", "^X", "FN", "^" for its flags, then its character (a
/// character typed whole as its UTF-8 bytes).
void format_key_name(int code, char* out);

/// A key to bind or describe: parsed from the next token of a command line, otherwise read
/// from the keyboard (a ^X and the key after it make one key), never from a macro.
int read_binding_key();

/// A command by name: from a playing macro, a command line, or the keyboard with completion on
/// space. nullptr when there is no such command or the prompt was aborted. The caller has
/// written the prompt.
Command read_command_name();

int describe_key(int f, int n);
int bind_to_key(int f, int n);
int unbind_key(int f, int n);
int describe_bindings(int f, int n);
int execute_named_command(int f, int n);
int help(int f, int n);

}  // namespace pelmo
