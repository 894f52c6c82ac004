// Cursor motion and the mark: moving the current window's dot by characters, lines and pages
// and to fixed places. None of it changes text, so all of it works in VIEW mode.
#pragma once

namespace pelmo {

int beginning_of_line(int f, int n);
int end_of_line(int f, int n);
int backward_character(int f, int n);
int forward_character(int f, int n);
int goto_line(int f, int n);
int beginning_of_file(int f, int n);
int end_of_file(int f, int n);
int next_line(int f, int n);
int previous_line(int f, int n);
int next_page(int f, int n);
int previous_page(int f, int n);
int set_mark(int f, int n);
int exchange_point_and_mark(int f, int n);

}  // namespace pelmo
