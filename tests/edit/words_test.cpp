#include "edit/words.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/editor_fixture.hpp"
#include "support/text_kind.hpp"
#include "text/kill.hpp"

namespace pelmo::test {
namespace {

/// A place in the buffer as a line number (the end-of-buffer position when past the last line)
/// and an offset.
struct Place {
    int line, offset;
    bool operator==(const Place&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Place& p) {
    return out << '(' << p.line << ", " << p.offset << ')';
}

class Words : public EditorTest {
protected:
    void put_dot(Place p) { editor.current_window->dot = {nth_line(p.line), p.offset}; }
    Place dot() {
        const Window* wp = editor.current_window;
        int line = 0;
        for (const Line* lp = editor.current_buffer->header->next(); lp != wp->dot.line;
             lp = lp->next()) {
            ++line;
        }
        return {line, wp->dot.offset};
    }
    std::vector<std::string> lines() { return buffer_lines(editor.current_buffer); }
    bool changed() { return (editor.current_buffer->flags & BUF_CHANGED) != 0; }
};

TEST_F(Words, WordCharactersAreLettersDigitsDollarAndUnderscore) {
    const struct {
        unsigned char byte;
        bool word;
    } cases[] = {
        {'a',  true },
        {'z',  true },
        {'A',  true },
        {'Z',  true },
        {'0',  true },
        {'9',  true },
        {'$',  true },
        {'_',  true },
        {'-',  false},
        {'.',  false},
        {' ',  false},
        {'\t', false},
        {'@',  false}, // the neighbours of the letter and digit ranges
        {'[',  false},
        {'`',  false},
        {'{',  false},
        {'/',  false},
        {':',  false},
        {0,    false},
        {0x80, false},
        {0xE9, false},
        {0xFF, false},
    };
    for (const auto& c : cases) {
        set_buffer_lines({std::string(1, static_cast<char>(c.byte))});
        EXPECT_EQ(at_word_character(), c.word) << "byte " << int{c.byte};
    }
}

TEST_F(Words, LineEndAndEndOfBufferAreNoWordCharacters) {
    set_buffer_lines({"ab"});
    put_dot({0, 2});
    EXPECT_FALSE(at_word_character());
    put_dot({1, 0});
    EXPECT_FALSE(at_word_character());
    set_buffer_lines({});
    EXPECT_FALSE(at_word_character());
}

TEST_F(Words, WordMotionFailsOnlyWhenAStepMeetsABufferEnd) {
    const struct {
        const char* what;
        Command command;
        int n;
        Place from;
        int result;
        Place to;
    } cases[] = {
        {"next from inside foo",          next_word,     1,  {0, 1}, TRUE,  {0, 4}},
        {"previous back to foo",          previous_word, 1,  {0, 4}, FALSE, {0, 0}}, // first word
        {"previous from inside bar",      previous_word, 1,  {0, 6}, TRUE,  {0, 4}},
        {"previous over the line end",    previous_word, 1,  {1, 0}, TRUE,  {0, 4}},
        {"previous at the buffer start",  previous_word, 1,  {0, 0}, FALSE, {0, 0}},
        {"previous 0 returns to the dot", previous_word, 0,  {0, 5}, TRUE,  {0, 5}},
        {"next 0 stays",                  next_word,     0,  {0, 5}, TRUE,  {0, 5}},
        {"next at the last word",         next_word,     1,  {1, 1}, FALSE, {2, 0}},
        {"next -1 is previous 1",         next_word,     -1, {0, 6}, TRUE,  {0, 4}},
        {"previous -2 is next 2",         previous_word, -2, {0, 0}, TRUE,  {1, 0}},
        {"previous -3 runs off the end",  previous_word, -3, {0, 0}, FALSE, {2, 0}},
    };
    for (const auto& c : cases) {
        set_buffer_lines({"foo bar", "baz"});
        put_dot(c.from);
        EXPECT_EQ(c.command(TRUE, c.n), c.result) << c.what;
        EXPECT_EQ(dot(), c.to) << c.what;
    }
}

TEST_F(Words, WordDeletionsThatMeetABufferEndDeleteNothing) {
    const struct {
        const char* what;
        Command command;
        int n;
        Place from, to;
    } cases[] = {
        {"next on the last word",           delete_next_word,     1, {0, 4}, {1, 0}},
        {"next, the second word last",      delete_next_word,     2, {0, 0}, {1, 0}},
        {"previous on the first word",      delete_previous_word, 1, {0, 3}, {0, 0}},
        {"previous, the second word first", delete_previous_word, 2, {0, 7}, {0, 0}},
    };
    for (const auto& c : cases) {
        set_buffer_lines({"foo bar"});
        set_kill_text("k");
        put_dot(c.from);
        EXPECT_EQ(c.command(TRUE, c.n), FALSE) << c.what;
        EXPECT_EQ(dot(), c.to) << c.what;
        EXPECT_EQ(lines(), (std::vector<std::string>{"foo bar"})) << c.what;
        EXPECT_EQ(kill_text(), "k") << c.what;
        EXPECT_FALSE(changed()) << c.what;
    }
}

TEST_F(Words, NegativeArgumentsChangeNothing) {
    const Command commands[] = {case_word_upper, case_word_lower, case_word_capitalize,
                                delete_next_word, delete_previous_word};
    for (Command command : commands) {
        set_buffer_lines({"one Two three"});
        put_dot({0, 4});
        EXPECT_EQ(command(TRUE, -1), FALSE);
        EXPECT_EQ(lines(), (std::vector<std::string>{"one Two three"}));
        EXPECT_EQ(dot(), (Place{0, 4}));
        EXPECT_FALSE(changed());
        EXPECT_EQ(kill_text(), "");
    }
}

TEST_F(Words, CaseChangeMarksTheBufferOnlyWhenALetterChanges) {
    const struct {
        Command command;
        const char* text;
        const char* after;
        bool changed;
    } cases[] = {
        {case_word_upper,      "ABC$_9", "ABC$_9", false},
        {case_word_lower,      "abc$_9", "abc$_9", false},
        {case_word_capitalize, "Abc",    "Abc",    false},
        {case_word_capitalize, "9Lives", "9lives", true },
        {case_word_upper,      "abC",    "ABC",    true },
    };
    for (const auto& c : cases) {
        set_buffer_lines({c.text});
        EXPECT_EQ(c.command(FALSE, 1), TRUE) << c.text;
        EXPECT_EQ(lines(), (std::vector<std::string>{c.after}));
        EXPECT_EQ(changed(), c.changed) << c.text;
    }
}

TEST_F(Words, CaseChangeAtTheBufferEndKeepsWhatItConverted) {
    set_buffer_lines({"ab cd"});
    EXPECT_EQ(case_word_upper(TRUE, 3), FALSE);
    EXPECT_EQ(lines(), (std::vector<std::string>{"AB CD"}));
    EXPECT_EQ(dot(), (Place{1, 0}));
}

TEST_F(Words, ParagraphMotionNeverFails) {
    const struct {
        std::vector<std::string> text;
        Place from;
    } cases[] = {
        {{},              {0, 0}},
        {{"", ""},        {1, 0}},
        {{"--- ..."},     {0, 3}},
        {{"ab", "", "c"}, {0, 0}},
        {{"ab", "", "c"}, {3, 0}},
    };
    for (const auto& c : cases) {
        for (Command command : {next_paragraph, previous_paragraph}) {
            set_buffer_lines(c.text);
            put_dot(c.from);
            EXPECT_EQ(command(TRUE, 2), TRUE);
            EXPECT_EQ(command(TRUE, -2), TRUE);
        }
    }
}

TEST_F(Words, InUtf8TextTheLettersAndDigitsOfEveryScriptAreWordCharacters) {
    const struct {
        const char* text;
        bool utf8;
        bool word;
    } cases[] = {
        {"\xC3\xA9",         true,  true }, // e acute
        {"\xE4\xB8\xAD",     true,  true }, // a CJK ideograph
        {"\xD9\xA0",         true,  true }, // an Arabic-Indic digit
        {"\xC3\x9F",         true,  true }, // sharp s
        {"\xE2\x80\x94",     true,  false}, // em dash
        {"\xE2\x82\xAC",     true,  false}, // euro sign
        {"\xC2\xA0",         true,  false}, // no-break space
        {"\xC3",             true,  false}, // a lead byte alone
        {"\xA9",             true,  false}, // a continuation byte alone
        {"\xC3\xA9",         false, false}, // byte text: bytes from 0x80 up are never letters
        {"\xF0\x9F\x98\x80", true,  false}, // an emoji
    };
    for (const auto& c : cases) {
        const TextKind kind(c.utf8);
        set_buffer_lines({c.text});
        EXPECT_EQ(at_word_character(), c.word) << c.text << (c.utf8 ? " in UTF-8" : " as bytes");
    }
}

// The words of "naïve Ünïcödé 中文" start at bytes 0, 7 and 19; the line is 25 bytes long.
TEST_F(Words, Utf8WordsAreWholeForMotionAndDeletion) {
    const std::string line = "naïve Ünïcödé 中文";
    const struct {
        const char* what;
        Command command;
        int n;
        Place from, to;
        std::string after, killed;
    } cases[] = {
        {"next from the start",           next_word,        1, {0, 0},  {0, 7},  line,                   ""                  },
        {"next from inside naive",        next_word,        1, {0, 2},  {0, 7},  line,                   ""                  },
        {"next twice",                    next_word,        2, {0, 0},  {0, 19}, line,                   ""                  },
        {"previous from the line end",    previous_word,    1, {0, 25}, {0, 19}, line,                   ""                  },
        {"previous from the last word",   previous_word,    1, {0, 19}, {0, 7},  line,                   ""                  },
        {"previous from inside a word",   previous_word,    1, {0, 12}, {0, 7},  line,                   ""                  },
        {"delete next accented word",
         delete_next_word,                                  1,
         {0, 7},
         {0, 7},
         "naïve 中文",                                                                                "Ünïcödé "      },
        {"delete next from inside",       delete_next_word, 1, {0, 2},  {0, 2},  "naÜnïcödé 中文", "ïve "             },
        {"delete previous accented word",
         delete_previous_word,                              1,
         {0, 19},
         {0, 7},
         "naïve 中文",                                                                                "Ünïcödé "      },
        {"delete previous two words",
         delete_previous_word,                              2,
         {0, 25},
         {0, 7},
         "naïve ",                                                                                      "Ünïcödé 中文"},
    };
    const TextKind utf8(true);
    for (const auto& c : cases) {
        set_buffer_lines({line});
        set_kill_text("");
        put_dot(c.from);
        EXPECT_EQ(c.command(TRUE, c.n), TRUE) << c.what;
        EXPECT_EQ(dot(), c.to) << c.what;
        EXPECT_EQ(lines(), (std::vector<std::string>{c.after})) << c.what;
        EXPECT_EQ(kill_text(), c.killed) << c.what;
    }
}

// Some letters' other case takes other bytes: dotless i and long s become ASCII capitals, turned
// a (U+0250) takes three bytes in upper case, capital I with a dot becomes ASCII i.
TEST_F(Words, CaseCommandsChangeTheLettersOfEveryScript) {
    const struct {
        Command command;
        const char* text;
        bool utf8;
        const char* after;
        int dot;
    } cases[] = {
        {case_word_upper,      "straße é", true,  "STRAßE é", 7},
        {case_word_lower,      "ÉCOLE",     true,  "école",     6},
        {case_word_capitalize, "ǆEMAL",     true,  "Ǆemal",     6},
        {case_word_upper,      "ıſx",      true,  "ISX",        3},
        {case_word_upper,      "ɐb",        true,  "ⱯB",       4},
        {case_word_lower,      "İX",        true,  "ix",         2},
        {case_word_upper,      "жир",     true,  "ЖИР",     6},
        {case_word_upper,      "Été",      false, "ÉTé",      3},
        {case_word_upper,
         "\xC3"
         "ab",                               true,
         "\xC3"
         "AB",                                                    3},
    };
    for (const auto& c : cases) {
        const TextKind kind(c.utf8);
        set_buffer_lines({c.text});
        EXPECT_EQ(c.command(FALSE, 1), TRUE) << c.text;
        EXPECT_EQ(lines(), (std::vector<std::string>{c.after})) << c.text;
        EXPECT_EQ(dot(), (Place{0, c.dot})) << c.text;
    }
}

// The mark stays on its character while the ones before it shrink and grow.
TEST_F(Words, CaseChangeOfAnotherLengthKeepsTheMarkOnItsCharacter) {
    const TextKind utf8(true);
    set_buffer_lines({"ıſ ɐx z"});
    editor.current_window->mark = {nth_line(0), 9};
    EXPECT_EQ(case_word_upper(FALSE, 2), TRUE);
    EXPECT_EQ(lines(), (std::vector<std::string>{"IS ⱯX z"}));
    EXPECT_EQ(editor.current_window->mark.offset, 8) << "on the z";
    EXPECT_EQ(dot(), (Place{0, 7}));
}

// Filled by screen columns: the accented words take as many columns as letters, the CJK word
// two for each of its characters.
TEST_F(Words, FillCountsScreenColumnsOfUtf8Text) {
    const struct {
        std::vector<std::string> text;
        int fill_column;
        bool utf8;
        std::vector<std::string> after;
    } cases[] = {
        {{"café naïve été"},   10, true,  {"café naïve", "été"}     },
        {{"café naïve été"},   10, false, {"café", "naïve", "été"}  },
        {{"ab 中文字 c"},       9,  true,  {"ab 中文字", "c"}         },
        {{"ab 中文字 c"},       8,  true,  {"ab", "中文字 c"}         },
        {{"« café à"},          8,  true,  {"« café à"}               },
        {{"« café à"},          7,  true,  {"« café", "à"}            },
 // A mark that starts a line shows as its code, <U+0301>, eight columns wide.
        {{"abcdefghij \u0301x y"}, 10, true,  {"abcdefghij", "\u0301x", "y"}},
        {{"abcdefgh \u0301x y"},   10, true,  {"abcdefgh \u0301x", "y"}     },
    };
    for (const auto& c : cases) {
        const TextKind kind(c.utf8);
        set_buffer_lines(c.text);
        editor.fill_column = c.fill_column;
        fill_paragraph(FALSE, 1);
        EXPECT_EQ(lines(), c.after) << c.text[0] << " at " << c.fill_column;
    }
}

}  // namespace
}  // namespace pelmo::test
