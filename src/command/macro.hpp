// Keyboard macros: one recorded sequence of command keys, arguments and prompt replies.
#pragma once

#include <vector>

namespace pelmo {

/// Takes a prompt's reply from the playing macro: the entries up to the next 0, which is
/// consumed too. At most `capacity` - 1 characters are kept, and nothing past the macro's last
/// entry is read. Yields the number of characters kept.
int play_macro_reply(char* reply, int capacity);

/// Appends a command key, typed with the argument `n` when `f`, to the macro being recorded,
/// if one is; false when it no longer fits, in which case the recording has been aborted.
bool record_macro_key(int key, bool f, int n);

/// How many more keys the macro being recorded can take.
int macro_key_room();

/// Appends keys that insert pasted text to the macro being recorded, if one is: all of them, or
/// none when one is 0 (no key inserts its byte) or they do not fit, in which case the recording
/// has been aborted.
void record_macro_keys(const std::vector<int>& keys);

/// Ends a recording, emptying the macro.
void empty_macro();

/// Appends a finished reply and its closing 0 to the macro being recorded, if one is; false,
/// with nothing recorded, when they would not leave room for the end-macro key.
bool record_macro_reply(const char* reply, int count);

int begin_macro(int f, int n);
int end_macro(int f, int n);
int execute_macro(int f, int n);

}  // namespace pelmo
