// The line prompts of the commands. A reply comes from the keyboard macro being played, from the
// command line being run, or from the keyboard; a reply typed while a macro is being defined is
// recorded into it.
#pragma once

namespace pelmo {

/// A line of text ended by Return: TRUE when not empty, FALSE when empty, ABORT for ^G.
int prompt_reply(const char* prompt, char* reply, int capacity);

/// Reads a reply ended by `terminator` from a playing macro, a command line or the keyboard.
int read_reply(const char* prompt, char* reply, int capacity, int terminator);

}  // namespace pelmo
