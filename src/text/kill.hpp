// The kill buffer: the one clipboard that deleting commands fill and "yank" copies back. It only
// stores bytes; whether a kill adds to it or replaces it is the commands' business.
#pragma once

namespace pelmo {

/// Empties the kill buffer and releases its storage.
void kill_clear();

/// Appends one byte; FALSE, silently, when the kill buffer cannot grow.
int kill_append(int ch);

/// Takes back the byte appended last, when the deletion it was saved for could not happen.
void kill_take_back();

/// The byte at `i` (0-255), or -1 when `i` is not below the number of bytes held.
int kill_char_at(int i);

/// The most the kill buffer holds: 63 steps of 1024 bytes.
inline constexpr int KILL_LIMIT = 64512;

}  // namespace pelmo
