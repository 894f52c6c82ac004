// Every buffer's line numbers and byte offsets, found without walking the buffer. The lines of
// a list, its header first, are cut into chunks of consecutive lines, each knowing its first
// line and how many lines and bytes it holds; the chunks of a list stand in a balanced tree of
// those counts. A line's number is the lines of the chunks before its own plus a walk back to its
// chunk's first line, and a line is found by its number the other way round: both cost the
// tree's depth and a walk within one chunk. The primitive edits tell the index of every line
// linked, unlinked or replaced and of every change to a line's length, as they make it.
#pragma once

#include <string>

#include "text/line_arena.hpp"

namespace pelmo {

/// Where a line stands in its buffer's text: its number, from 0, and the bytes before it, each
/// line counting its length and one for its line end. The header stands at the text's end: its
/// number is the number of lines, its bytes those of the whole text.
struct TextPlace {
    int line = 0;
    long long bytes = 0;
    bool operator==(const TextPlace&) const = default;
};

/// Starts the index of a new list whose only line is `header`; false when memory runs out.
bool index_new_list(const Line* header);

/// Forgets the list of `header`, which is going away, and every line still in it.
void index_drop_list(const Line* header);

/// Forgets every list at once: the line store has given all its lines back.
void index_reset();

/// `line` has just been linked into a list, after a line of it.
void index_line_linked(const Line* line);

/// `line` has just been unlinked from its list; it still holds its links and text.
void index_line_unlinked(const Line* line);

/// `fresh` has just taken the place of `old` in its list; `old` still holds its length.
void index_line_replaced(const Line* old, const Line* fresh);

/// The length of `line`, a line of a list, has just changed by `delta` bytes.
void index_length_changed(const Line* line, int delta);

/// The place of `line` in the text of the list whose header is `header`.
TextPlace index_place_of(const Line* header, const Line* line);

/// The line numbered `number` (from 0) in the text of the list of `header`; the header when the
/// text has no such line.
Line* index_line_numbered(Line* header, int number);

/// What is wrong with the index of the list of `header`, compared with the list itself; empty
/// when nothing is. Checks of the editor's bookkeeping call it; it walks every line.
std::string index_fault(const Line* header);

}  // namespace pelmo
