// The text file format and the one open file through which every byte of file text passes.
// Written lines end in CR LF and a written file ends in one ^Z; on reading, LF ends a line, CR
// vanishes, the first ^Z ends the data and lines too long for the caller arrive in pieces.
#pragma once

namespace pelmo {

enum FileResult {
    FILE_OK = 0,
    FILE_NOT_FOUND = 1,  // no such file; nothing was written to the message line
    FILE_END = 2,
    FILE_ERROR = 3,  // its message has been written
    FILE_LONG_LINE = 4,
};

/// Opens the file for reading. FILE_NOT_FOUND, silently, only when it does not exist: a file
/// that is there but cannot be read gives FILE_ERROR with a message.
int file_open_read(const char* name);

/// The size of the file open for reading, 0 when unknown (not a regular file).
long long file_read_size();

/// Opens the file for its new text. `size` is the number of bytes that will be written, 0 when
/// unknown: room for them is reserved before a file that has to be written in place is touched.
/// The text takes the file's place only when the close succeeds; until then, and after any
/// failure, the file is as it was, unless it had to be written in place (see SafeSave).
int file_open_write(const char* name, long long size = 0);

/// Reads the next line without its line end into `buffer` (`size` bytes, at least 2), sets
/// `length` and stores a NUL after the text; the text itself may hold NUL bytes. A line of more
/// than size - 2 bytes comes as pieces of size - 1 bytes (FILE_LONG_LINE), then its remainder.
int file_read_line(unsigned char* buffer, int size, int& length);

/// As file_read_line, but points `text` at the line where it lies in the read-ahead data when it
/// arrives whole and has no CR to drop, so the caller copies it once; otherwise `text` is
/// `buffer`, filled by file_read_line. Text in place is not NUL-terminated and stays valid only
/// until the next call.
int file_read_line_in_place(unsigned char* buffer, int size, const unsigned char*& text,
                            int& length);

/// Writes `n` bytes of `text` and the line end; FILE_ERROR once any write to the file failed.
int file_write_line(const unsigned char* text, int n);

/// The bytes file_write_line writes for this text, its line end included.
long long written_line_size(const unsigned char* text, int n);

/// ^Z: file_close ends a written file with it, and the reader's data end at the first one.
inline constexpr unsigned char END_OF_DATA = 0x1A;

/// The bytes file_close adds to a written file: its one ^Z.
inline constexpr int WRITTEN_END_SIZE = 1;

/// Closes the open file, ending a written one with ^Z and putting it in the target's place.
/// Harmless when no file is open.
int file_close();

/// Closes the open file without finishing it: a file being written is given up and its target
/// left as it was. Harmless when no file is open.
void file_discard();

}  // namespace pelmo
