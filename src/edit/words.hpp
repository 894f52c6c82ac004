// Words and paragraphs: motion, case changes, deletion, filling and word wrap.
#pragma once

namespace pelmo {

/// Whether the byte at the dot belongs to a word: a letter, a digit, "$" or "_".
bool at_word_character();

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
