// The characters the editor moves over, deletes and shows. In UTF-8 text (the locale's character
// set is UTF-8) a well-formed sequence is one character and any other byte one by itself; in any
// other locale every byte is a character. The bytes themselves are never converted.
#pragma once

#include "text/utf8.hpp"

namespace pelmo {

/// Whether text is UTF-8: chosen from the locale at start-up.
bool utf8_text();

/// Takes the character type of the locale the environment names. When its character set is
/// UTF-8, text is UTF-8 and the locale stays for the widths, letters and cases of characters;
/// otherwise text is bytes and the "C" rules hold. Returns whether text is UTF-8.
bool choose_text_locale();

/// Sets the text's kind directly, for tests; UTF-8 text wants a UTF-8 locale set beside it.
void set_utf8_text(bool on);

/// The character that starts at `offset` of a text of `used` bytes (offset < used).
inline Utf8Char char_at(const unsigned char* text, int used, int offset) {
    const unsigned char byte = text[offset];
    if (byte < 0x80 || !utf8_text()) return {byte, 1, byte < 0x80};
    return decode_utf8(text + offset, used - offset);
}

/// The offset of the character that ends at `offset` (0 < offset).
inline int char_start_before(const unsigned char* text, int offset) {
    if (text[offset - 1] < 0x80 || !utf8_text()) return offset - 1;
    return previous_char_start(text, offset);
}

/// Where the characters from `from` (a character's start) on end that end at or before `to`,
/// in a text of `used` bytes: `to` itself when no character is cut there.
int whole_chars_end(const unsigned char* text, int used, int from, int to);

/// How a character shows on the screen.
enum class CharForm {
    TEXT,   // itself, in `width` columns; a width of 0 joins the character before it
    TAB,    // blanks up to the next tab stop
    CARET,  // a control character: '^' and a letter
    CODE,   // a character a terminal would act on or hide: its code point, as <U+202E>
    GLYPH,  // a byte that is no UTF-8 character in UTF-8 text: its PC glyph, one column
};

struct ShownChar {
    Utf8Char ch;
    CharForm form = CharForm::TEXT;
    int width = 1;  // columns, except for a tab, whose width depends on where it starts
};

/// How the character at `offset` of a text of `used` bytes shows when it starts at column `col`:
/// a character of no width shows as its code where nothing stands before it to join.
ShownChar shown_char(const unsigned char* text, int used, int offset, int col);

/// The longest code form, "<U+10FFFF>".
inline constexpr int CODE_FORM_SIZE = 10;

/// Writes the code form of a code point into `out` (CODE_FORM_SIZE bytes, no terminator) and
/// returns its length.
int code_form(char32_t code, char* out);

/// The column after a shown character that starts at column `col`.
inline int column_after(int col, const ShownChar& shown) {
    if (shown.form == CharForm::TAB) return (col | 7) + 1;
    return col + shown.width;
}

/// The display column after byte `c` below 0x80 when it starts at column `col`: a tab runs to
/// the next multiple of 8, control characters and 127 take two columns, every other byte one.
inline int column_after(int col, unsigned char c) {
    if (c == '\t') return (col | 7) + 1;
    if (c < 0x20 || c == 0x7F) return col + 2;
    return col + 1;
}

/// The column after the character at `offset` (of a text of `used` bytes) when it starts at
/// `col`; `offset` moves past the character.
inline int column_after_char(int col, const unsigned char* text, int used, int& offset) {
    if (text[offset] < 0x80) return column_after(col, text[offset++]);
    const ShownChar shown = shown_char(text, used, offset, col);
    offset += shown.ch.length;
    return column_after(col, shown);
}

/// The display column of `offset` in a text of at least `offset` bytes.
int display_column(const unsigned char* text, int offset);

/// Whether a character is part of words: ASCII letters and digits, and in UTF-8 text the
/// letters and digits of every script.
bool is_word_char(const Utf8Char& ch);

/// The upper and lower case of a character of UTF-8 text (the character itself when it has
/// none).
char32_t upper_case(char32_t code);
char32_t lower_case(char32_t code);

/// Writes the UTF-8 bytes of a code point into `out` (4 bytes at most) and returns how many.
int encode_utf8(char32_t code, unsigned char* out);

}  // namespace pelmo
