/*
 * Turns shown characters into screen cells, and cells back into the bytes sent to the terminal. A
 * character with joined marks is kept in one process-wide table by its UTF-8 bytes: cluster_cell
 * gives each new byte string the next number from FIRST_CLUSTER up, and cell_bytes reads the bytes
 * back by that number. join_mark builds on both. forget_clusters empties the table, after which no
 * earlier cluster cell names its bytes.
 */
#include "display/cells.hpp"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "text/characters.hpp"

namespace pelmo {

namespace {

// The upper half of the PC character set, as Unicode code points.
constexpr std::uint16_t PC_GLYPHS[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
    0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

/// Every cluster shown since the table was last emptied, numbered in order. Few texts hold more
/// than a handful of different ones.
struct Clusters {
    // bytes[k] holds the cluster of cell FIRST_CLUSTER + k, and cells maps those bytes back to it,
    // so the two grow together.
    std::vector<std::string> bytes;
    std::unordered_map<std::string, Cell> cells;
};

Clusters& clusters() {
    static Clusters table;
    return table;
}

std::string_view as_view(const unsigned char* bytes, int length) {
    return {reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length)};
}

}  // namespace

Cell cluster_cell(std::string_view bytes) {
    Clusters& table = clusters();
    // Only new bytes are added, numbered by the table's size before the add: the first gets
    // FIRST_CLUSTER, the second FIRST_CLUSTER + 1. Bytes seen before keep the cell they had.
    const auto [found, added] =
        table.cells.try_emplace(std::string(bytes), FIRST_CLUSTER + table.bytes.size());
    if (added) table.bytes.emplace_back(bytes);
    return found->second;
}

std::string_view cell_bytes(Cell cell, CellBytes& room) {
    if (cell == WIDE_RIGHT) return {};
    // In byte text every cell is one byte sent as it is; below 0x80 a code point's UTF-8 is that
    // byte too.
    if (cell < 0x80 || !utf8_text()) {
        room.bytes[0] = static_cast<unsigned char>(cell);
        return as_view(room.bytes, 1);
    }
    if (cell >= FIRST_CLUSTER) return clusters().bytes[cell - FIRST_CLUSTER];
    return as_view(room.bytes, encode_utf8(cell, room.bytes));
}

Cell join_mark(Cell cell, std::string_view mark) {
    CellBytes room;
    // Starting from the cell's current bytes, which may already be a cluster, lets marks pile up:
    // a letter, then a mark, then another gives one cluster of all three.
    std::string joined(cell_bytes(cell, room));
    // A pile of marks beyond what any script stacks would otherwise make a cluster per mark,
    // each longer than the last; the terminal could not show them apart anyway.
    if (joined.size() + mark.size() > MOST_CLUSTER_BYTES) return cell;
    joined += mark;
    return cluster_cell(joined);
}

bool forget_clusters() {
    Clusters& table = clusters();
    // Emptying restarts the numbering, so the next cluster again gets FIRST_CLUSTER.
    if (table.bytes.size() <= MOST_CLUSTERS) return false;
    table = Clusters{};
    return true;
}

Cell byte_cell(unsigned char byte) {
    return byte >= 0x80 && utf8_text() ? PC_GLYPHS[byte - 0x80] : byte;
}

void shown_cells(const ShownChar& shown, Cell* out) {
    switch (shown.form) {
        case CharForm::TEXT:
            out[0] = shown.ch.code;
            if (shown.width == 2) out[1] = WIDE_RIGHT;
            return;
        case CharForm::TAB:
        case CharForm::CARET:
            out[0] = '^';
            // XOR 64 gives the caret letter: 1 becomes 65 ('A'), 127 becomes 63 ('?').
            out[1] = shown.ch.code ^ 64;
            return;
        case CharForm::CODE: {
            char form[CODE_FORM_SIZE];
            const int length = code_form(shown.ch.code, form);
            for (int k = 0; k < length; ++k) out[k] = static_cast<unsigned char>(form[k]);
            return;
        }
        case CharForm::GLYPH: out[0] = byte_cell(static_cast<unsigned char>(shown.ch.code)); return;
    }
}

}  // namespace pelmo
