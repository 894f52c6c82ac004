// The file commands: reading, visiting, inserting and writing files, and the buffer names made
// from file names.
#pragma once

namespace pelmo {

/// Writes into `buffer_name` (BUFFER_NAME_SIZE bytes) the name for a buffer holding the file:
/// the last path component, up to a ';', at most 15 characters.
void buffer_name_from_path(char* buffer_name, const char* file_name);

/// Replaces the current buffer's text by the file's lines and sets its file name.
int load_buffer_file(const char* file_name);

/// Shows the file in the current window: in the buffer that holds it already ("[Old buffer]"),
/// else read into a buffer named after it, asking for another name when that one is taken.
int visit_file(const char* file_name);

/// Writes every line of the current buffer to the file; TRUE or FALSE.
int save_buffer_to_file(const char* file_name);

/// Reads the file's lines in before the dot line: the dot ends at the start of that line, the
/// mark at the start of the first line read. TRUE or FALSE.
int insert_file_lines(const char* file_name);

int read_file(int f, int n);
int insert_file(int f, int n);
int find_file(int f, int n);
int view_file(int f, int n);
int write_file(int f, int n);
int save_file(int f, int n);
int change_file_name(int f, int n);

}  // namespace pelmo
