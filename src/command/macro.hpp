// Keyboard macros: one recorded sequence of command keys, arguments and prompt replies.
#pragma once

#include <cstdint>

namespace pelmo {

inline constexpr std::uint16_t END_MACRO_KEY = 0x0429;  // ^X)

/// Takes a prompt's reply from the playing macro: the entries up to the next 0, which is
/// consumed too. At most `capacity` - 1 characters are kept, and nothing past the macro's last
/// entry is read. Yields the number of characters kept.
int play_macro_reply(char* reply, int capacity);

/// Appends a finished reply and its closing 0 to the macro being recorded, if one is; false,
/// with nothing recorded, when they would not leave room for the end-macro key.
bool record_macro_reply(const char* reply, int count);

int begin_macro(int f, int n);
int end_macro(int f, int n);
int execute_macro(int f, int n);

}  // namespace pelmo
