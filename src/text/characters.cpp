/*
 * Splits a line's bytes into characters, decides how each one shows and adds up the columns it
 * takes. One flag decides whether char_at decodes UTF-8 and whether word tests ask the locale;
 * choose_text_locale sets it from the locale, and set_utf8_text sets it directly. Characters a
 * terminal would act on or hide show as their code form.
 */
#include "text/characters.hpp"

#include <langinfo.h>

#include <clocale>
#include <cstring>
#include <cwchar>
#include <cwctype>

namespace pelmo {

namespace {

bool text_is_utf8 = false;

struct CodeRange {
    char32_t first;
    char32_t last;
};

// The format characters: invisible, yet able to change how the text around them reads (the
// bidirectional controls can make source code show other than it is), so each shows as its code.
constexpr CodeRange FORMAT_CHARACTERS[] = {
    {0x00AD,  0x00AD },
    {0x0600,  0x0605 },
    {0x061C,  0x061C },
    {0x06DD,  0x06DD },
    {0x070F,  0x070F },
    {0x0890,  0x0891 },
    {0x08E2,  0x08E2 },
    {0x180E,  0x180E },
    {0x200B,  0x200F },
    {0x2028,  0x202E },
    {0x2060,  0x2064 },
    {0x2066,  0x206F },
    {0xFEFF,  0xFEFF },
    {0xFFF9,  0xFFFB },
    {0x110BD, 0x110BD},
    {0x110CD, 0x110CD},
    {0x13430, 0x1343F},
    {0x1BCA0, 0x1BCA3},
    {0x1D173, 0x1D17A},
    {0xE0001, 0xE0001},
    {0xE0020, 0xE007F},
};

// The ranges ascend, so the walk stops at the first range that starts above the code: 0x2010
// passes the range ending at 0x200F and stops at the one starting at 0x2028.
bool is_format_character(char32_t code) {
    for (const CodeRange& range : FORMAT_CHARACTERS) {
        if (code < range.first) return false;
        if (code <= range.last) return true;
    }
    return false;
}

bool is_noncharacter(char32_t code) {
    // The mask catches the last two code points of every plane, such as 0xFFFE and 0x1FFFF.
    return (code >= 0xFDD0 && code <= 0xFDEF) || (code & 0xFFFE) == 0xFFFE;
}

ShownChar shown_as_code(const Utf8Char& ch) {
    char form[CODE_FORM_SIZE];
    return {ch, CharForm::CODE, code_form(ch.code, form)};
}

/// A well-formed UTF-8 character from U+0080 up.
ShownChar shown_unicode(const Utf8Char& ch, int col) {
    // Codes 0x80 to 0x9F are C1 control codes.
    if (ch.code <= 0x9F || is_format_character(ch.code) || is_noncharacter(ch.code))
        return shown_as_code(ch);
    const int width = wcwidth(static_cast<wchar_t>(ch.code));
    // A negative width means the locale cannot print the character; a width of 0 at column 0 has
    // nothing before it to join.
    if (width < 0 || (width == 0 && col == 0)) return shown_as_code(ch);
    return {ch, CharForm::TEXT, width};
}

}  // namespace

bool utf8_text() {
    return text_is_utf8;
}

void set_utf8_text(bool on) {
    text_is_utf8 = on;
}

bool choose_text_locale() {
    const bool utf8 =
        std::setlocale(LC_CTYPE, "") != nullptr && std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    if (!utf8) std::setlocale(LC_CTYPE, "C");
    set_utf8_text(utf8);
    return utf8;
}

ShownChar shown_char(const unsigned char* text, int used, int offset, int col) {
    const Utf8Char ch = char_at(text, used, offset);
    if (ch.code == '\t') return {ch, CharForm::TAB, 0};
    if (ch.code < 0x20 || ch.code == 0x7F) return {ch, CharForm::CARET, 2};
    if (ch.code < 0x80) return {ch, CharForm::TEXT, 1};
    if (!ch.valid) {
        // Bytes 0x80-0x9F are control codes to an 8-bit terminal (0x9B begins a sequence).
        if (!utf8_text() && ch.code <= 0x9F) return shown_as_code(ch);
        // Other stray bytes take one column: a glyph in UTF-8 text, and the byte itself otherwise.
        return {ch, utf8_text() ? CharForm::GLYPH : CharForm::TEXT, 1};
    }
    return shown_unicode(ch, col);
}

// Take "a" followed by a two-byte character at offset 1, and go from 0 to 2: end moves to 1, the
// next end would be 3, past 2, so 1 is returned.
int whole_chars_end(const unsigned char* text, int used, int from, int to) {
    int end = from;
    while (end < to) {
        const int next = end + char_at(text, used, end).length;
        if (next > to) break;
        end = next;
    }
    return end;
}

int code_form(char32_t code, char* out) {
    constexpr char DIGITS[] = "0123456789ABCDEF";
    int digits = 4;
    while (digits < 6 && (code >> (4 * digits)) != 0) ++digits;
    int length = 0;
    out[length++] = '<';
    out[length++] = 'U';
    out[length++] = '+';
    for (int d = digits - 1; d >= 0; --d) out[length++] = DIGITS[(code >> (4 * d)) & 0xF];
    out[length++] = '>';
    return length;
}

int display_column(const unsigned char* text, int offset) {
    int col = 0;
    // Counting to `offset` alone: a character is never read past the bytes asked about.
    for (int i = 0; i < offset;) col = column_after_char(col, text, offset, i);
    return col;
}

bool is_word_char(const Utf8Char& ch) {
    const char32_t c = ch.code;
    if (c < 0x80) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '$' || c == '_';
    }
    // Other codes count only when they are well-formed, the text is UTF-8, and the locale calls
    // them a letter or digit.
    return ch.valid && utf8_text() && iswalnum(static_cast<wint_t>(c)) != 0;
}

char32_t upper_case(char32_t code) {
    return static_cast<char32_t>(towupper(static_cast<wint_t>(code)));
}

char32_t lower_case(char32_t code) {
    return static_cast<char32_t>(towlower(static_cast<wint_t>(code)));
}

// A lead byte marks the length and each continuation byte carries six bits: 0xE9 gives 0xC3 0xA9.
int encode_utf8(char32_t code, unsigned char* out) {
    if (code < 0x80) {
        out[0] = static_cast<unsigned char>(code);
        return 1;
    }
    if (code < 0x800) {
        out[0] = static_cast<unsigned char>(0xC0 | (code >> 6));
        out[1] = static_cast<unsigned char>(0x80 | (code & 0x3F));
        return 2;
    }
    if (code < 0x10000) {
        out[0] = static_cast<unsigned char>(0xE0 | (code >> 12));
        out[1] = static_cast<unsigned char>(0x80 | ((code >> 6) & 0x3F));
        out[2] = static_cast<unsigned char>(0x80 | (code & 0x3F));
        return 3;
    }
    out[0] = static_cast<unsigned char>(0xF0 | (code >> 18));
    out[1] = static_cast<unsigned char>(0x80 | ((code >> 12) & 0x3F));
    out[2] = static_cast<unsigned char>(0x80 | ((code >> 6) & 0x3F));
    out[3] = static_cast<unsigned char>(0x80 | (code & 0x3F));
    return 4;
}

}  // namespace pelmo
