#include "search/search.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/editor_fixture.hpp"
#include "support/text_kind.hpp"

namespace pelmo::test {
namespace {

// '%' is doubled because the message writer shows "%%" as one '%'. The cut comes once less
// than 4 of the budget is left, even when nothing else follows.
TEST(RenderPattern, ShowsEveryByteAndCutsWhenLessThanFourIsLeft) {
    const std::string x22(22, 'x');
    const std::string x23(23, 'x');
    const std::string x30(30, 'x');
    const std::string x34(34, 'x');
    const std::string x36(36, 'x');
    const std::string x37(37, 'x');
    const struct {
        std::string pattern;
        int budget;
        std::string shown;
        bool whole;
    } cases[] = {
        {"",             40, "",            true },
        {"a\nb",         40, "a<NL>b",      true },
        {"\x01\x1b\x7f", 40, "^A^[^?",      true },
        {"50%",          40, "50%%",        true },
        {"\xe9",         40, "\xe9",        true },
        {x36,            40, x36,           true },
        {x37,            40, x37 + "$",     false},
        {x37 + "yz",     40, x37 + "$",     false},
        {x34 + "\n",     40, x34 + "<NL>$", false},
        {x22,            26, x22,           true },
        {x30,            26, x23 + "$",     false},
    };
    for (const auto& c : cases) {
        char output[rendered_size(40)];
        EXPECT_EQ(render_pattern(c.pattern.c_str(), output, c.budget), c.whole) << c.pattern;
        EXPECT_EQ(std::string(output), c.shown) << c.pattern;
    }
}

// In UTF-8 text the budget counts columns, and the cut never splits a character.
TEST(RenderPattern, CountsColumnsOfUtf8TextAndCutsBetweenCharacters) {
    std::string e36;
    std::string wide18;
    for (int i = 0; i < 36; ++i) e36 += "é";
    for (int i = 0; i < 18; ++i) wide18 += "中";
    const struct {
        std::string pattern;
        std::string shown;
        bool whole;
    } cases[] = {
        {e36,             e36,              true },
        {e36 + "é",      e36 + "é$",      false},
        {wide18 + "x",    wide18 + "x$",    false},
        {e36 + "e\u0301", e36 + "e\u0301$", false},
    };
    const TextKind utf8(true);
    for (const auto& c : cases) {
        char output[rendered_size(40)];
        EXPECT_EQ(render_pattern(c.pattern.c_str(), output, 40), c.whole) << c.pattern;
        EXPECT_EQ(std::string(output), c.shown) << c.pattern;
    }
}

class FoldedSearch : public EditorTest {};

// '@' and '`', '[' and '{' differ by 0x20 too but are no letters; nothing from 0x80 up folds.
TEST_F(FoldedSearch, FoldsOnlyAsciiLettersUnlessExact) {
    const struct {
        char buffer_char, pattern_char;
        bool folded, exact;
    } cases[] = {
        {'a',    'A',    true,  false},
        {'Z',    'z',    true,  false},
        {'q',    'q',    true,  true },
        {'@',    '`',    false, false},
        {'[',    '{',    false, false},
        {'\xE9', '\xC9', false, false},
        {'\xE9', '\xE9', true,  true },
        {'\n',   '\n',   true,  true },
    };
    for (const auto& c : cases) {
        // A line break in the buffer is the end of a line.
        if (c.buffer_char == '\n') {
            set_buffer_lines({"<", ">"});
        } else {
            set_buffer_lines({std::string("<") + c.buffer_char + ">"});
        }
        const std::string pattern = std::string("<") + c.pattern_char + ">";
        editor.current_buffer->modes = 0;
        EXPECT_EQ(scan_forward(pattern.c_str(), STOP_AT_MATCH_START), c.folded) << pattern;
        editor.current_buffer->modes = MODE_EXACT;
        EXPECT_EQ(scan_forward(pattern.c_str(), STOP_AT_MATCH_START), c.exact) << pattern;
    }
}

// In UTF-8 text a letter folds with its capital when both take as many bytes; long s, dotless i
// and sharp s have capitals of another length and match only themselves.
TEST_F(FoldedSearch, Utf8LettersFoldWithCapitalsOfTheirLength) {
    const struct {
        const char* buffer;
        const char* pattern;
        bool folded, exact;
    } cases[] = {
        {"café",  "CAFÉ",  true,  false},
        {"Café",  "CAFÉ",  true,  false},
        {"CAFÉ",  "café",  true,  false},
        {"жир", "ЖИР", true,  false},
        {"ς σ",  "Σ Σ",  true,  false},
        {"ǆ",     "Ǆ",     true,  false},
        {"ſ",     "S",      false, false},
        {"ı",     "I",      false, false},
        {"i",      "ı",     false, false},
        {"ß",     "ẞ",    false, false},
        {"été",  "été",  true,  true },
    };
    const TextKind utf8(true);
    for (const auto& c : cases) {
        set_buffer_lines({std::string("<") + c.buffer + ">"});
        const std::string pattern = std::string("<") + c.pattern + ">";
        editor.current_buffer->modes = 0;
        EXPECT_EQ(scan_forward(pattern.c_str(), STOP_AT_MATCH_START), c.folded) << pattern;
        editor.current_buffer->modes = MODE_EXACT;
        EXPECT_EQ(scan_forward(pattern.c_str(), STOP_AT_MATCH_START), c.exact) << pattern;
    }
}

}  // namespace
}  // namespace pelmo::test
