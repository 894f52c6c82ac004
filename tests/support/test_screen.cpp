/*
 * Emulates the terminal the editor writes to and accepts only what it expects. receive feeds each
 * byte to a four-state reader (text, after ESC, inside a sequence, inside a UTF-8 glyph), which
 * hands each complete unit to apply_text, apply_sequence or apply_glyph. These write through
 * put_cell, which keeps wide characters and auto-wrap consistent, and each cell holds a string so
 * that a character keeps its combining marks. Anything the screen does not accept goes to fail,
 * which throws through harness_failure and names the recent bytes and the cursor.
 */
#include "support/test_screen.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cwchar>

#include "support/harness_failure.hpp"
#include "text/utf8.hpp"

namespace pelmo::test {

namespace {

constexpr std::size_t RECENT_BYTES = 24;
constexpr std::size_t LONGEST_SEQUENCE = 16;

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

/// A decimal parameter from 1 to `limit`, written without leading zeros; 0 when it is not one.
int parameter(const std::string& text, int limit) {
    // Leading zeros and a fourth digit are refused: "01" and "1000" give 0, so ESC [01;1H fails.
    if (text.empty() || text.size() > 3 || text[0] == '0') return 0;
    int value = 0;
    for (char c : text) {
        if (!is_digit(c)) return 0;
        value = value * 10 + (c - '0');
    }
    return value <= limit ? value : 0;
}

}  // namespace

std::string shown_byte(unsigned char byte) {
    if (byte >= 0x20 && byte < 0x7F) return std::string(1, static_cast<char>(byte));
    char text[5];
    std::snprintf(text, sizeof text, "\\x%02X", byte);
    return text;
}

TestScreen::TestScreen(int rows, int cols) {
    resize(rows, cols);
}

void TestScreen::resize(int rows, int cols) {
    if (rows == this->rows() && cols == cols_) return;
    cells_.resize(static_cast<std::size_t>(rows));
    for (auto& cells : cells_) cells.resize(static_cast<std::size_t>(cols), " ");
    cols_ = cols;
    for (auto& cells : cells_) {
        if (cells.back() == RIGHT_HALF) cells.back() = " ";
        if (cells.front() == RIGHT_HALF) cells.front() = " ";
    }
    // The cursor is clamped: from row 3, column 19, a resize to 3 x 2 leaves it at 2 1.
    row_ = std::min(row_, rows - 1);
    col_ = std::min(col_, cols - 1);
    wrap_pending_ = false;
}

void TestScreen::receive(unsigned char byte) {
    ++bytes_;
    recent_.push_back(static_cast<char>(byte));
    if (recent_.size() > RECENT_BYTES) recent_.erase(0, recent_.size() - RECENT_BYTES);
    switch (state_) {
        case State::TEXT: apply_text(byte); return;
        case State::ESCAPE:
            if (byte != '[') fail("ESC not followed by '['");
            state_ = State::SEQUENCE;
            sequence_.clear();
            return;
        case State::SEQUENCE:
            // A byte from 0x40 to 0x7E ends the sequence; the state returns to TEXT before
            // apply_sequence reads the parameters.
            if (byte >= 0x40 && byte <= 0x7E) {
                state_ = State::TEXT;
                apply_sequence(static_cast<char>(byte));
                return;
            }
            if (!is_digit(static_cast<char>(byte)) && byte != ';' && byte != '?') {
                fail("unexpected byte inside an escape sequence");
            }
            sequence_.push_back(static_cast<char>(byte));
            if (sequence_.size() > LONGEST_SEQUENCE) fail("escape sequence too long");
            return;
        case State::GLYPH:
            // Every continuation byte must have the form 10xxxxxx, so an ASCII byte that arrives
            // in the middle of a glyph fails here.
            if ((byte & 0xC0) != 0x80) fail("broken UTF-8 sequence");
            glyph_.push_back(static_cast<char>(byte));
            if (--glyph_missing_ == 0) {
                state_ = State::TEXT;
                apply_glyph();
            }
            return;
    }
}

void TestScreen::apply_text(unsigned char byte) {
    // Without UTF-8 the upper half is one glyph a byte, as the PC's character set.
    if ((byte >= 0x20 && byte < 0x7F) || (byte >= 0x80 && !utf8)) {
        put_cell(std::string(1, static_cast<char>(byte)), 1);
    } else if (byte == 27) {
        state_ = State::ESCAPE;
    } else if (byte == 7) {
        ++bells_;
    } else if (byte == 13) {
        col_ = 0;
        wrap_pending_ = false;
        // No combining mark may join the cell written before a carriage return, because the cursor
        // has left that cell.
        joinable_ = false;
    } else if (byte == 8) {
        if (col_ > 0) --col_;
        wrap_pending_ = false;
        joinable_ = false;
    } else if (byte >= 0xC2 && byte <= 0xF4) {
        state_ = State::GLYPH;
        glyph_.assign(1, static_cast<char>(byte));
        glyph_missing_ = byte >= 0xF0 ? 3 : byte >= 0xE0 ? 2 : 1;
    } else if (byte >= 0x80) {
        fail("byte that cannot start a UTF-8 glyph");
    } else {
        // Line feed, tab, form feed, DEL and the other control bytes all fail here.
        fail("control byte the terminal is never sent");
    }
}

void TestScreen::apply_glyph() {
    const auto* bytes = reinterpret_cast<const unsigned char*>(glyph_.data());
    const Utf8Char ch = decode_utf8(bytes, static_cast<int>(glyph_.size()));
    // The decoder must take all the collected bytes as one valid character.
    if (!ch.valid || ch.length != static_cast<int>(glyph_.size())) fail("malformed UTF-8");
    // U+0080 to U+009F are C1 controls, which a terminal acts on rather than shows.
    if (ch.code <= 0x9F) fail("C1 control character");
    // Outside a UTF-8 locale the width of a glyph is not known: the PC glyphs take one cell.
    int width = MB_CUR_MAX > 1 ? wcwidth(static_cast<wchar_t>(ch.code)) : 1;
    if (width < 0) fail("character the terminal cannot show");
    if (width == 0) {
        if (!joinable_) fail("combining mark with no character before it");
        // A zero-width mark is added to the cell written last and the cursor stays where it is, so
        // cell(0, 3) can hold e with two marks.
        cells_[static_cast<std::size_t>(last_row_)][static_cast<std::size_t>(last_col_)] += glyph_;
        return;
    }
    // A wide character takes col_ and col_ + 1: with 80 columns it fails at col_ 79 but fits at
    // 78.
    if (width == 2 && col_ + 1 >= cols_) fail("wide character at the last column");
    put_cell(glyph_, width);
}

void TestScreen::apply_sequence(char final) {
    wrap_pending_ = false;
    joinable_ = false;
    if (final == 'H') {
        const std::size_t semicolon = sequence_.find(';');
        // Without a ';' both values stay 0 and the move fails; "3;5" gives row 3, column 5, kept
        // 0-based as 2 and 4.
        const int row =
            semicolon == std::string::npos ? 0 : parameter(sequence_.substr(0, semicolon), rows());
        const int col =
            semicolon == std::string::npos ? 0 : parameter(sequence_.substr(semicolon + 1), cols_);
        if (row == 0 || col == 0) fail("cursor move is not ESC [ row ; col H within the screen");
        row_ = row - 1;
        col_ = col - 1;
    } else if ((final == 'K' || final == 'J') && is_right_half(row_, col_)) {
        fail("erase from the right half of a wide character");
    } else if (final == 'K' && sequence_.empty()) {
        erase(row_, col_);
    } else if (final == 'J' && sequence_.empty()) {
        erase(row_, col_);
        for (int r = row_ + 1; r < rows(); ++r) erase(r, 0);
    } else if ((final == 'l' || final == 'h') && sequence_ == "?7") {
        auto_wrap_ = final == 'h';
    } else {
        fail("unknown escape sequence");
    }
}

void TestScreen::put_cell(const std::string& cell, int width) {
    // A write after a wrap went pending starts the next row. On the last row it instead moves
    // every row up one and blanks the last.
    if (wrap_pending_) {
        wrap_pending_ = false;
        col_ = 0;
        if (row_ + 1 < rows()) {
            ++row_;
        } else {
            for (int r = 1; r < rows(); ++r)
                cells_[static_cast<std::size_t>(r - 1)] = cells_[static_cast<std::size_t>(r)];
            erase(row_, 0);
        }
    }
    // Writing over either half of a wide character blanks the other half.
    std::vector<std::string>& cells = cells_[static_cast<std::size_t>(row_)];
    // If col_ is a right half, its wide character at col_ - 1 is blanked. If the cell just after
    // the new one is a right half, the wide character being covered loses that half too.
    if (is_right_half(row_, col_)) cells[static_cast<std::size_t>(col_ - 1)] = " ";
    const int after = col_ + width;
    if (after < cols_ && is_right_half(row_, after)) cells[static_cast<std::size_t>(after)] = " ";
    cells[static_cast<std::size_t>(col_)] = cell;
    if (width == 2) cells[static_cast<std::size_t>(col_) + 1] = RIGHT_HALF;
    last_row_ = row_;
    last_col_ = col_;
    joinable_ = true;
    // With 80 columns, a wide character at col_ 78 gives after = 80. Without auto-wrap the cursor
    // stays at 79; with it, the wrap waits for the next printable byte.
    if (after < cols_) {
        col_ = after;
    } else if (auto_wrap_) {
        wrap_pending_ = true;
    } else {
        col_ = cols_ - 1;
    }
}

bool TestScreen::is_right_half(int row, int col) const {
    return cell(row, col) == RIGHT_HALF;
}

void TestScreen::erase(int row, int from_col) {
    for (int c = from_col; c < cols_; ++c)
        cells_[static_cast<std::size_t>(row)][static_cast<std::size_t>(c)] = " ";
}

std::string TestScreen::row(int row) const {
    std::string text;
    for (const std::string& cell : cells_[static_cast<std::size_t>(row)]) {
        if (cell == RIGHT_HALF) continue;
        if (cell.size() > 1) {
            text += cell;
        } else {
            // Single-byte cells go through shown_byte, so a high byte stored in byte mode shows as
            // \xB1.
            text += shown_byte(static_cast<unsigned char>(cell[0]));
        }
    }
    // On an all-blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole row
    // is cut.
    return text.erase(text.find_last_not_of(' ') + 1);
}

std::string TestScreen::dump() const {
    std::string text;
    for (int r = 0; r < rows(); ++r) text += row(r) + '\n';
    return text + "cursor " + std::to_string(row_) + ' ' + std::to_string(col_) + '\n';
}

void TestScreen::fail(const std::string& what) const {
    std::string recent;
    for (char c : recent_) recent += shown_byte(static_cast<unsigned char>(c));
    harness_failure("terminal output: " + what + " (after byte " + std::to_string(bytes_) +
                    ", the last bytes were \"" + recent + "\", cursor at " + std::to_string(row_) +
                    ' ' + std::to_string(col_) + ")");
}

}  // namespace pelmo::test
