// Searching for a string forward and backward, and the pieces replacing shares: the pattern
// prompt with its remembered default, the forward scanner, the letter folding and the printable
// form of a pattern.
#pragma once

#include "text/records.hpp"

namespace pelmo {

/// Bytes of a remembered search or replacement string, terminator included.
inline constexpr int PATTERN_SIZE = 80;
static_assert(sizeof EditorState::search_pattern == PATTERN_SIZE);
static_assert(sizeof EditorState::replace_pattern == PATTERN_SIZE);

/// Where `scan_forward` leaves the dot.
inline constexpr int STOP_AT_MATCH_START = 1;
inline constexpr int STOP_AFTER_MATCH = 2;

/// Asks for a new value of `pattern` (PATTERN_SIZE bytes), its current value as the default.
/// TRUE when there is a pattern afterwards, FALSE when there is none, ABORT on ^G.
int prompt_for_pattern(const char* prompt, char* pattern);

/// Moves the current window's dot to the first match at or after it (`stop` says which end of
/// the match); false, with the dot unmoved, when there is none.
bool scan_forward(const char* pattern, int stop);

/// The pattern as it shows on the message line, '%' doubled, into `output` (room for
/// `rendered_size(budget)` bytes); cut with '$' once less than 4 of the budget's columns is
/// left, never inside a character. False when cut.
bool render_pattern(const char* pattern, char* output, int budget);

/// The room `render_pattern` needs: a character of UTF-8 text may take more bytes than columns.
constexpr int rendered_size(int budget) {
    return budget + PATTERN_SIZE + 2;
}

int search_forward(int f, int n);
int search_reverse(int f, int n);

}  // namespace pelmo
