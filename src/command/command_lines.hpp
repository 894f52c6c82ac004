// Command lines: the text form in which any command can run, taking the answers to its prompts
// from the rest of its line; the command-name table; command buffers and files; the start-up
// file and the search path it shares with the help file.
#pragma once

#include <array>

#include "text/records.hpp"

namespace pelmo {

struct CommandEntry {
    const char* name = nullptr;
    Command command = nullptr;
};

inline constexpr int COMMAND_COUNT = 89;

/// Every named command in its fixed order, which name completion and the binding listing show.
/// The abort command on ^G has no name and no entry.
extern const std::array<CommandEntry, COMMAND_COUNT> COMMAND_TABLE;

/// The command named exactly `name`, or nullptr.
Command find_command(const char* name);

/// The name of the first entry for `command`, or nullptr for a command without a name.
const char* command_name(Command command);

/// Takes the next token off the front of the pending command line into `out` (at most
/// capacity - 1 characters kept); an exhausted line gives an empty token. Always TRUE.
int next_token(char* out, int capacity);

/// Runs one command line: an optional numeric argument, a command name, then the answers to
/// the command's prompts. Yields the command's result.
int run_command_line(const char* text);

/// Runs every line of the buffer as a command line, stopping at the first that does not yield
/// TRUE with the dot of the buffer's windows at the start of that line.
int run_buffer(Buffer* buffer);

/// Reads a file of command lines into a buffer of its own and runs it.
int run_file(const char* file_name);

/// Runs the start-up file "pelmo.rc" from the home folder or the search path, if there is one.
/// A copy in the current folder runs only when it is the user's own and no one else may write
/// it; otherwise it is skipped, and noted for `report_skipped_startup_file`.
int run_startup_file();

/// Names the start-up file that the last `run_startup_file` skipped, if it skipped one. Called
/// when start-up is over, so that the note is the message the user finds.
void report_skipped_startup_file();

/// Finds `file_name` behind the folders of the search path, in order, and writes the first
/// readable one into `path` (FILE_NAME_SIZE bytes); false when there is none.
bool find_on_search_path(const char* file_name, char* path);

int execute_command_line(int f, int n);
int execute_buffer(int f, int n);
int execute_file(int f, int n);

}  // namespace pelmo
