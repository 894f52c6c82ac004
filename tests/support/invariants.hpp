// The invariants every command must leave behind, checked before each scripted key: lines
// linked properly through each buffer's header and counted right by its line index, every
// window's positions on lines of its buffer, windows tiling the screen, window counts, a
// well-formed key binding table, the kill buffer and the macro within their sizes, names and
// patterns ended within their fields, the buffer list in name order, and a terminal that shows
// what the screen images say it shows.
#pragma once

#include <string>
#include <vector>

#include "support/test_screen.hpp"
#include "text/records.hpp"

namespace pelmo::test {

/// A description of the first broken invariant, or an empty text when all hold.
std::string broken_invariant();

/// The buffer list's name order. Renaming a buffer leaves it where it stands, and later buffers
/// are placed by the names they meet, so after a rename no order can be asked of the list. A
/// rename is noticed as a buffer whose name differs from the one it had at the previous check;
/// a buffer gone from the list may have been renamed unseen (inside one macro or command file),
/// so either ends the checking of order for this run of the editor, as does a list out of order
/// at the first check (start-up gives the current buffer the first file's name). One object
/// follows one run.
class BufferOrder {
public:
    /// The first pair of neighbours out of order, or an empty text.
    std::string broken();

private:
    struct Seen {
        const Buffer* buffer;
        std::string name;
    };
    std::vector<Seen> seen_;
    bool unknown_ = false;  // a rename happened, or may have
};

/// What the terminal shows on the window rows against the screen images: every row the
/// update has not marked for sending is the same in both images, and unless the screen is to be
/// redrawn whole, the terminal shows the physical image, with nothing right of the editor's
/// columns. An empty text when all agree.
std::string broken_screen_invariant(const TestScreen& screen);

}  // namespace pelmo::test
