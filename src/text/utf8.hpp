// The characters of a text held as bytes. A well-formed UTF-8 sequence (the shortest form, no
// surrogate, at most U+10FFFF) is one character; any other byte is a character by itself, so
// that every byte of a file, text or not, belongs to exactly one character and comes back as
// it was. Nothing here converts: the bytes stay as they are.
#pragma once

namespace pelmo {

/// One character of a text: its code point (the byte itself for a byte that is no UTF-8
/// sequence) and the bytes it takes.
struct Utf8Char {
    char32_t code = 0;
    int length = 1;
    bool valid = false;  // a well-formed sequence; false for a byte that stands alone
};

/// The character that starts `text`, of which `n` bytes (1 or more) may be read.
Utf8Char decode_utf8(const unsigned char* text, int n);

/// Where the character ends that ends at or after offset `at` - 1: the offset of the character
/// before `at` (0 < at), found from the `at` bytes before it.
int previous_char_start(const unsigned char* text, int at);

}  // namespace pelmo
