#include "text/utf8.hpp"

namespace pelmo {

namespace {

bool is_continuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

Utf8Char single_byte(unsigned char byte) {
    return {byte, 1, byte < 0x80};
}

}  // namespace

Utf8Char decode_utf8(const unsigned char* text, int n) {
    const unsigned char lead = text[0];
    if (lead < 0x80) return single_byte(lead);
    int length = 0;
    char32_t code = 0;
    char32_t least = 0;  // the smallest code point this length may carry: less is overlong
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1Fu;
        least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0Fu;
        least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07u;
        least = 0x10000;
    } else {
        return single_byte(lead);  // a continuation byte, C0, C1 or F5-FF
    }
    if (n < length) return single_byte(lead);
    for (int i = 1; i < length; ++i) {
        if (!is_continuation(text[i])) return single_byte(lead);
        code = (code << 6) | (text[i] & 0x3Fu);
    }
    const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
    if (code < least || surrogate || code > 0x10FFFF) return single_byte(lead);
    return {code, length, true};
}

int previous_char_start(const unsigned char* text, int at) {
    // A character is at most 4 bytes: its start is one of the 4 bytes before `at`, the
    // farthest one whose sequence ends exactly at `at`.
    for (int back = 4; back >= 2; --back) {
        const int start = at - back;
        if (start < 0 || is_continuation(text[start])) continue;
        const Utf8Char c = decode_utf8(text + start, back);
        if (c.valid && c.length == back) return start;
    }
    return at - 1;
}

}  // namespace pelmo
