// The cells of the screen images. A cell holds a whole character as the terminal shows it: in
// UTF-8 text its code point (a byte that is no character there holds its PC glyph's), in byte
// text the byte. A wide character takes its cell and the one after, which holds WIDE_RIGHT; a
// character with combining marks joined to it holds the number of the cluster of their bytes.
#pragma once

#include <string_view>

#include "text/characters.hpp"

namespace pelmo {

using Cell = char32_t;

/// The right half of a wide character, whose cell before it holds the character.
inline constexpr Cell WIDE_RIGHT = 0xFFFF'FFFF;
/// Cells from here up number the clusters: a character and the marks that join it.
inline constexpr Cell FIRST_CLUSTER = 0x11'0000;

/// The cell of the cluster of these UTF-8 bytes; the same bytes give the same cell.
Cell cluster_cell(std::string_view bytes);

/// Where a cell's bytes for the terminal are written when they are not stored elsewhere.
struct CellBytes {
    unsigned char bytes[4];
};

/// The bytes that show a cell on the terminal: none for the right half of a wide character.
std::string_view cell_bytes(Cell cell, CellBytes& room);

/// The most bytes of a cluster: marks past them are not joined, and not shown.
inline constexpr std::size_t MOST_CLUSTER_BYTES = 32;
/// How many clusters are kept before the table is emptied.
inline constexpr std::size_t MOST_CLUSTERS = 4096;

/// The cell with a combining mark (its UTF-8 bytes) joined to what `cell` shows.
Cell join_mark(Cell cell, std::string_view mark);

/// Empties the table of clusters when it holds more than MOST_CLUSTERS, so that a text of ever
/// new ones does not grow it without end; then every cell holding a cluster must be drawn again.
/// Whether it was emptied.
bool forget_clusters();

/// The cell of a byte that is no character of UTF-8 text, or of any byte of byte text: in UTF-8
/// text a byte from 0x80 up shows its PC glyph, in byte text the terminal is sent the byte.
Cell byte_cell(unsigned char byte);

/// The most cells one character takes, in its code form.
inline constexpr int MOST_CELLS = CODE_FORM_SIZE;

/// The cells that show a character of some width into `out`: `shown.width` of them. Neither a
/// tab, whose blanks depend on where it starts, nor a mark of no width, which joins a cell, has
/// cells of its own.
void shown_cells(const ShownChar& shown, Cell* out);

}  // namespace pelmo
