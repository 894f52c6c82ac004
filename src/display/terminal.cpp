#include "display/terminal.hpp"

#include <algorithm>
#include <cstdint>

#include "text/characters.hpp"

namespace pelmo {

namespace {

Terminal* the_terminal = nullptr;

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

struct GlyphTable {
    char utf8[128][4] = {};
    constexpr GlyphTable() {
        for (int i = 0; i < 128; ++i) {
            unsigned cp = PC_GLYPHS[i];
            char* out = utf8[i];
            if (cp < 0x800) {
                out[0] = static_cast<char>(0xC0 | (cp >> 6));
                out[1] = static_cast<char>(0x80 | (cp & 0x3F));
            } else {
                out[0] = static_cast<char>(0xE0 | (cp >> 12));
                out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
                out[2] = static_cast<char>(0x80 | (cp & 0x3F));
            }
        }
    }
};
constexpr GlyphTable GLYPHS;

}  // namespace

Terminal& term() {
    return *the_terminal;
}
void set_terminal(Terminal& terminal) {
    the_terminal = &terminal;
}

const char* pc_glyph_utf8(unsigned char byte) {
    return GLYPHS.utf8[byte & 0x7F];
}

int Terminal::get_char() {
    const int c = next_byte();
    // A pasted NUL comes as 0 and 0: the second 0 is the scan code, and begins nothing.
    const bool scan_code = after_zero_;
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
    if (!ch.valid) return lead;
    std::copy(held_ + ch.length - 1, held_ + held_count_, held_);
    held_count_ -= ch.length - 1;
    return WHOLE_CHAR | static_cast<int>(ch.code);
}

void Terminal::put_char(int ch) {
    auto byte = static_cast<unsigned char>(ch);
    if (byte < 128 || !utf8_text()) {
        put_byte(byte);
        return;
    }
    for (const char* p = pc_glyph_utf8(byte); *p != '\0'; ++p)
        put_byte(static_cast<unsigned char>(*p));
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
