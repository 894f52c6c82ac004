// Keys: the 16-bit key codes made from the terminal's bytes, and the binding table that maps
// them to commands.
#pragma once

#include <array>
#include <cstdint>

#include "text/records.hpp"
#include "text/session_state.hpp"

namespace pelmo {

inline constexpr std::uint16_t KEY_CONTROL = 0x0100;
inline constexpr std::uint16_t KEY_META = 0x0200;
inline constexpr std::uint16_t KEY_CX = 0x0400;
inline constexpr std::uint16_t KEY_SPECIAL = 0x0800;
/// What read_key gives once the session has been ended from outside: a code that no key has.
inline constexpr std::uint16_t KEY_SESSION_ENDED = 0xFFFF;

struct KeyBinding {
    std::uint16_t code = 0;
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

std::uint16_t read_key();
std::uint16_t read_key_after_prefix();

}  // namespace pelmo
