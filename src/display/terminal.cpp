/*
 * Implements the Terminal operations that every host shares, and term(), which reaches the one
 * registered terminal. Output goes out as bytes, as screen cells, or as ANSI escape sequences for
 * cursor moves and erases. Key input is built up in get_char and after_byte: a byte after a 0 is
 * passed through as a scan code, and in UTF-8 text a lead byte from 0xC2 to 0xF4 goes to
 * whole_char, which joins it with its continuation bytes. Bytes that were read but not used are
 * kept in held_, and next_byte hands them back in order.
 */
#include "display/terminal.hpp"

#include <algorithm>

#include "text/characters.hpp"

namespace pelmo {

namespace {

Terminal* the_terminal = nullptr;

}  // namespace

// set_terminal must run before the first call, since the pointer starts null.
Terminal& term() {
    return *the_terminal;
}
void set_terminal(Terminal& terminal) {
    the_terminal = &terminal;
}

void Terminal::put_char(int ch) {
    put_byte(static_cast<unsigned char>(ch));
}

int Terminal::after_byte(int c) {
    // A pasted NUL comes as 0 and 0: the second 0 is the scan code, and begins nothing.
    const bool scan_code = after_zero_;
    // For the pair 0, 0 the first 0 sets the flag and the second is read as a scan code, which
    // clears it.
    after_zero_ = c == 0 && !scan_code;
    if (scan_code || c < 0xC2 || c > 0xF4 || !utf8_text()) return c;
    return whole_char(static_cast<unsigned char>(c));
}

int Terminal::next_byte() {
    if (held_count_ == 0) return read_byte();
    if (session_ended()) return SESSION_ENDED;
    const int c = held_[0];
    std::copy(held_ + 1, held_ + held_count_, held_);
    --held_count_;
    return c;
}

int Terminal::whole_char(unsigned char lead) {
    // Examples: 0xC5 needs 2 bytes, 0xE2 needs 3, 0xF0 needs 4.
    const int length = lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    unsigned char bytes[4] = {lead};
    int have = 1;
    // Reading stops at the first byte that is no continuation byte (SESSION_ENDED included), so
    // that it is held and comes back as what it is.
    while (have < length) {
        if (have - 1 == held_count_) {
            if (!byte_follows()) break;
            held_[held_count_++] = read_byte();
        }
        const int next = held_[have - 1];
        if (next < 0x80 || next > 0xBF) break;
        bytes[have++] = static_cast<unsigned char>(next);
    }
    const Utf8Char ch = decode_utf8(bytes, have);
    // When the sequence is not valid, the lead byte comes back alone and every byte read after it
    // stays held.
    if (!ch.valid) return lead;
    std::copy(held_ + (ch.length - 1), held_ + held_count_, held_);
    held_count_ -= ch.length - 1;
    return WHOLE_CHAR | static_cast<int>(ch.code);
}

void Terminal::put_cell(Cell cell) {
    CellBytes room;
    for (const char byte : cell_bytes(cell, room)) put_byte(static_cast<unsigned char>(byte));
}

void Terminal::put_decimal(int value) {
    if (value / 10 != 0) put_decimal(value / 10);
    put_char('0' + value % 10);
}

void Terminal::move(int row, int col) {
    put_char(27);
    put_char('[');
    // The terminal counts from 1, so move(0, 0) sends ESC [ 1 ; 1 H.
    put_decimal(row + 1);
    put_char(';');
    put_decimal(col + 1);
    put_char('H');
}

void Terminal::erase_eol() {
    put_char(27);
    put_char('[');
    put_char('K');
}

void Terminal::erase_eop() {
    put_char(27);
    put_char('[');
    put_char('J');
}

void Terminal::beep() {
    put_char(7);
    flush();
}

}  // namespace pelmo
