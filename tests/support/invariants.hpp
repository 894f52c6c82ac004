// The invariants every command must leave behind, checked before each scripted key: lines
// linked properly through each buffer's header, every window's positions on lines of its buffer,
// windows tiling the screen, window counts, and a well-formed key binding table.
#pragma once

#include <string>

namespace pelmo::test {

/// A description of the first broken invariant, or an empty text when all hold.
std::string broken_invariant();

}  // namespace pelmo::test
