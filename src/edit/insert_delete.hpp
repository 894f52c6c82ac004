// Insertion, deletion and formatting commands at the dot, and the modes of a buffer.
#pragma once

namespace pelmo {

/// The display column of the dot in its line.
int current_column();

/// The start of every kill: the kill buffer is emptied unless the previous command killed too,
/// and this command is marked as a kill, so that consecutive kills gather in one kill buffer.
void kill_protocol();

/// An ASCII letter in the case asked for (`upper`, or lower); every other byte as it is.
unsigned char letter_case(unsigned char c, bool upper);

/// A typed "}" in CMODE: re-indents it to the previous tab stop when only blanks precede it.
int insert_closing_brace(int n, int c);

/// Inserts `n` copies of a typed character: a byte, or a character typed whole (WHOLE_CHAR and
/// its code point) as its UTF-8 bytes.
int insert_typed_char(int n, int c);

int set_fill_column(int f, int n);
int buffer_position(int f, int n);
int transpose_characters(int f, int n);
int quote_character(int f, int n);
int handle_tab(int f, int n);
int open_line(int f, int n);
int newline(int f, int n);
int newline_and_indent(int f, int n);
int delete_blank_lines(int f, int n);
int delete_next_character(int f, int n);
int delete_previous_character(int f, int n);
int kill_to_end_of_line(int f, int n);
int yank(int f, int n);
int add_mode(int f, int n);
int delete_mode(int f, int n);

}  // namespace pelmo
