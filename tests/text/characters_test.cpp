/*
 * Checks how each character of text is shown on screen. shown_char gives a form (plain text, tab,
 * caret, code or glyph), a width in columns and a length in bytes, and test::TextKind picks
 * whether text is read as UTF-8 or as bytes. The remaining tests check display_column,
 * char_start_before, char_at, is_word_char, code_form and the UTF-8 decoder and encoder against
 * the same rules.
 */
#include "text/characters.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/text_kind.hpp"

namespace pelmo {
namespace {

// The pointer reads the string's own storage, so it is valid only while `text` lives and
// unchanged.
const unsigned char* bytes(const std::string& text) {
    return reinterpret_cast<const unsigned char*>(text.data());
}

// Asks for the character at offset 0 of the whole string, shown at column `col`; the column
// matters because a combining mark with nothing before it shows differently.
ShownChar shown(const std::string& text, int col = 1) {
    return shown_char(bytes(text), static_cast<int>(text.size()), 0, col);
}

// code_form returns how many chars it wrote, so the string is built from that count and `out`
// needs no terminator.
std::string form_of(char32_t code) {
    char out[CODE_FORM_SIZE];
    return {out, static_cast<std::size_t>(code_form(code, out))};
}

// A code form's width is its spelled length: "<U+0085>" takes 8 columns and "<U+10FFFF>" takes 10.
// A malformed sequence shows one byte as a one-column glyph, so decoding starts again at the next
// byte.
TEST(Characters, Utf8TextShowsEachCharacterInItsColumnsOrAsItsCode) {
    const test::TextKind utf8(true);
    const struct {
        const char* what;
        std::string text;
        CharForm form;
        int width;
        int length;
    } cases[] = {
        {"ASCII letter",            "a",                CharForm::TEXT,  1,  1},
        {"tab",                     "\t",               CharForm::TAB,   0,  1},
        {"C0 control",              "\x01",             CharForm::CARET, 2,  1},
        {"DEL",                     "\x7F",             CharForm::CARET, 2,  1},
        {"accented letter",         "\xC3\xA9",         CharForm::TEXT,  1,  2},
        {"CJK ideograph",           "\xE4\xB8\xAD",     CharForm::TEXT,  2,  3},
        {"emoji",                   "\xF0\x9F\x98\x80", CharForm::TEXT,  2,  4},
        {"combining acute",         "\xCC\x81",         CharForm::TEXT,  0,  2},
        {"C1 control NEL",          "\xC2\x85",         CharForm::CODE,  8,  2},
        {"C1 control CSI",          "\xC2\x9B",         CharForm::CODE,  8,  2},
        {"right-to-left override",  "\xE2\x80\xAE",     CharForm::CODE,  8,  3},
        {"first isolate",           "\xE2\x81\xA8",     CharForm::CODE,  8,  3},
        {"zero width space",        "\xE2\x80\x8B",     CharForm::CODE,  8,  3},
        {"byte order mark",         "\xEF\xBB\xBF",     CharForm::CODE,  8,  3},
        {"noncharacter U+FFFF",     "\xEF\xBF\xBF",     CharForm::CODE,  8,  3},
        {"noncharacter U+10FFFF",   "\xF4\x8F\xBF\xBF", CharForm::CODE,  10, 4},
        {"unassigned U+0378",       "\xCD\xB8",         CharForm::CODE,  8,  2},
        {"line separator",          "\xE2\x80\xA8",     CharForm::CODE,  8,  3},
        {"lone lead byte",          "\xC3",             CharForm::GLYPH, 1,  1},
        {"stray continuation byte", "\xA9x",            CharForm::GLYPH, 1,  1},
        {"overlong slash",          "\xC0\xAF",         CharForm::GLYPH, 1,  1},
    };
    for (const auto& c : cases) {
        const ShownChar s = shown(c.text);
        EXPECT_EQ(s.form, c.form) << c.what;
        EXPECT_EQ(s.width, c.width) << c.what;
        // `what` labels each failure, since all cases share these three checks.
        EXPECT_EQ(s.ch.length, c.length) << c.what;
    }
}

// At column 0 the mark has no character to join, so it shows as an 8-column code; at column 5 it
// joins the character before and takes no column.
TEST(Characters, AMarkWithNothingBeforeItToJoinShowsAsItsCode) {
    const test::TextKind utf8(true);
    EXPECT_EQ(shown("\xCC\x81", 0).form, CharForm::CODE);
    EXPECT_EQ(shown("\xCC\x81", 0).width, 8);
    EXPECT_EQ(shown("\xCC\x81", 5).width, 0);
}

// Bytes 0x80 to 0x9F show as codes, while 0xA0 and a lone 0xC3 are ordinary text.
TEST(Characters, ByteTextShowsEveryByteAsOneCharacterAndTheC1BytesAsCodes) {
    const test::TextKind bytes_only(false);
    EXPECT_EQ(shown("\xC3\xA9").ch.length, 1);
    EXPECT_EQ(shown("\xC3\xA9").form, CharForm::TEXT);
    EXPECT_EQ(shown("\x9B").form, CharForm::CODE);
    EXPECT_EQ(shown("\x80").form, CharForm::CODE);
    EXPECT_EQ(shown("\xA0").form, CharForm::TEXT);
    EXPECT_EQ(form_of(0x9B), "<U+009B>");
}

// Digits are zero-padded to four, so 0x85 becomes "<U+0085>", and longer codes keep every digit.
TEST(Characters, CodeFormsHaveFourToSixDigits) {
    EXPECT_EQ(form_of(0x202E), "<U+202E>");
    EXPECT_EQ(form_of(0x85), "<U+0085>");
    EXPECT_EQ(form_of(0xE0041), "<U+E0041>");
    EXPECT_EQ(form_of(0x10FFFF), "<U+10FFFF>");
}

// Start offsets and columns in this text: a at 0 is column 0, é at 1 is column 1, the wide
// character at 3 is column 2, e at 6 is column 4, and the mark at 7 adds no width, so the tab at 9
// is also at column 5. The tab runs to column 8, where x starts at offset 10.
TEST(Characters, ColumnsCountScreenColumnsAndStepsAgreeBothWays) {
    const test::TextKind utf8(true);
    // a é 中 e+acute tab x
    const std::string text =
        "a\xC3\xA9\xE4\xB8\xAD"
        "e\xCC\x81\tx";
    const auto* t = bytes(text);
    const int used = static_cast<int>(text.size());
    const int starts[] = {0, 1, 3, 6, 7, 9, 10};
    const int columns[] = {0, 1, 2, 4, 5, 5, 8};
    for (std::size_t i = 0; i < std::size(starts); ++i)
        EXPECT_EQ(display_column(t, starts[i]), columns[i]) << "offset " << starts[i];
    // Stepping back with char_start_before and forward with char_at's length must land on the same
    // starts.
    for (std::size_t i = 1; i < std::size(starts); ++i) {
        EXPECT_EQ(char_start_before(t, starts[i]), starts[i - 1]);
        EXPECT_EQ(char_at(t, used, starts[i - 1]).length, starts[i] - starts[i - 1]);
    }
}

// '_' and '$' count as word characters in both kinds of text. Multi-byte letters count only in
// UTF-8; in byte text char_at takes their first byte alone, which is not a word character.
TEST(Characters, WordCharactersAreLettersAndDigitsOfEveryScriptInUtf8Text) {
    const struct {
        std::string text;
        bool utf8_word;
        bool byte_word;
    } cases[] = {
        {"a",            true,  true },
        {"_",            true,  true },
        {"$",            true,  true },
        {"-",            false, false},
        {"\xC3\xA9",     true,  false},
        {"\xD0\xB6",     true,  false},
        {"\xE4\xB8\xAD", true,  false},
        {"\xE2\x80\x94", false, false},
        {"\xC3",         false, false},
    };
    for (const bool utf8 : {true, false}) {
        const test::TextKind kind(utf8);
        for (const auto& c : cases) {
            const Utf8Char ch = char_at(bytes(c.text), static_cast<int>(c.text.size()), 0);
            EXPECT_EQ(is_word_char(ch), utf8 ? c.utf8_word : c.byte_word) << c.text;
        }
    }
}

// A 4-byte buffer is enough because a UTF-8 sequence is at most four bytes long.
TEST(Characters, EncodingGivesBackTheDecodedBytes) {
    for (const std::string text : {"a", "\xC3\xA9", "\xE4\xB8\xAD", "\xF0\x9F\x98\x80"}) {
        const Utf8Char ch = decode_utf8(bytes(text), static_cast<int>(text.size()));
        unsigned char out[4];
        const int n = encode_utf8(ch.code, out);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(out), static_cast<std::size_t>(n)), text);
    }
}

}  // namespace
}  // namespace pelmo
