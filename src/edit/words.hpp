// Words and paragraphs: motion, case changes, deletion, filling and word wrap.
#pragma once

namespace pelmo {

/// Whether the character at the dot belongs to a word: a letter, a digit, "$" or "_", and in
/// UTF-8 text a letter or digit of any script.
bool at_word_character();

/// Puts the character at the dot into upper or lower case and moves the dot past it. A case
/// form of another length replaces the character's bytes. FALSE when memory runs out.
int convert_case_at_dot(bool upper);

/// Breaks the line at the last blank before the dot (a space typed past the fill column).
int wrap_line();

int previous_word(int f, int n);
int next_word(int f, int n);
int case_word_upper(int f, int n);
int case_word_lower(int f, int n);
int case_word_capitalize(int f, int n);
int delete_next_word(int f, int n);
int delete_previous_word(int f, int n);
int previous_paragraph(int f, int n);
int next_paragraph(int f, int n);
int fill_paragraph(int f, int n);

}  // namespace pelmo
