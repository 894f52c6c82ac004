// Command lines: the text form in which any command can run, taking the answers to its prompts
// from the rest of its line.
#pragma once

namespace pelmo {

/// Takes the next token off the front of the pending command line into `out` (at most
/// capacity - 1 characters kept); an exhausted line gives an empty token. Always TRUE.
int next_token(char* out, int capacity);

}  // namespace pelmo

namespace pelmo {

int execute_command_line(int f, int n);
int execute_buffer(int f, int n);
int execute_file(int f, int n);

}  // namespace pelmo
