// Keyboard macros: one recorded sequence of command keys, arguments and prompt replies.
#pragma once

#include <cstdint>

namespace pelmo {

inline constexpr std::uint16_t END_MACRO_KEY = 0x0429;  // ^X)

int begin_macro(int f, int n);
int end_macro(int f, int n);
int execute_macro(int f, int n);

}  // namespace pelmo
