#include "display/terminal.hpp"

namespace pelmo {

namespace {

Terminal* the_terminal = nullptr;

}  // namespace

Terminal& term() {
    return *the_terminal;
}
void set_terminal(Terminal& terminal) {
    the_terminal = &terminal;
}

void Terminal::put_char(int ch) {
    put_byte(static_cast<unsigned char>(ch));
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
