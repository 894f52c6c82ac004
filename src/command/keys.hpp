// Keys: the key codes made from the terminal's bytes, and the binding table that maps them to
// commands.
#pragma once

#include <array>

#include "display/terminal.hpp"
#include "text/records.hpp"
#include "text/session_state.hpp"

namespace pelmo {

inline constexpr int KEY_CONTROL = 0x0100;
inline constexpr int KEY_META = 0x0200;
inline constexpr int KEY_CX = 0x0400;
inline constexpr int KEY_SPECIAL = 0x0800;
/// What read_key gives once the session has been ended from outside: a code that no key has.
inline constexpr int KEY_SESSION_ENDED = 0xFFFF;

/// A character typed whole is WHOLE_CHAR and its code point, whose bits overlap the flags
/// above; a prefix typed before it sets its flag moved this far up instead.
inline constexpr int WHOLE_CHAR_FLAG_SHIFT = 17;
inline constexpr int CODE_POINT_BITS = 0x1F'FFFF;

constexpr bool is_whole_char(int key) {
    return (key & WHOLE_CHAR) != 0;
}

constexpr char32_t whole_char_code(int key) {
    return static_cast<char32_t>(key & CODE_POINT_BITS);
}

/// The bits of `flags` (KEY_CONTROL, KEY_META, KEY_CX, KEY_SPECIAL) in `key`.
constexpr int flag_bits(int key, int flags) {
    return is_whole_char(key) ? flags << WHOLE_CHAR_FLAG_SHIFT : flags;
}

constexpr int with_flags(int key, int flags) {
    return key | flag_bits(key, flags);
}

constexpr bool has_flag(int key, int flag) {
    return (key & flag_bits(key, flag)) != 0;
}

/// A whole character typed without a prefix: it inserts itself unless a command is bound to it.
constexpr bool is_typed_char(int key) {
    return (key & ~CODE_POINT_BITS) == WHOLE_CHAR;
}

struct KeyBinding {
    int code = 0;
    Command command = nullptr;
};

inline constexpr int DEFAULT_BINDING_COUNT = 107;

/// The live table: the bindings from the first slot on, then the terminator (no command). It
/// starts with the default bindings.
struct KeyTable {
    std::array<KeyBinding, KEY_TABLE_SIZE> slots{};
    KeyTable();
};
extern SessionState<KeyTable> key_table;

/// Puts the default bindings back into the table, in their order.
void reset_key_table();

/// The command bound to `code`, or nullptr.
Command find_binding(int code);

/// The slot of the binding of `code`, or -1.
int binding_slot(int code);

/// The number of bindings, which is also the terminator's slot.
int binding_count();

int read_key();
int read_key_after_prefix();

}  // namespace pelmo
