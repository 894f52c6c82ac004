/*
 * Tests for the word and paragraph commands: which bytes count as word characters, word motion,
 * word deletion, case changes, paragraph motion and paragraph fill, in byte text and in UTF-8
 * text. Each test fills the fixture's buffer with set_buffer_lines, places the dot through the
 * Words helpers, runs a command with its two arguments, and then checks the returned status, the
 * dot, the buffer lines, the kill text and the changed flag. A TextKind made before the buffer is
 * filled and kept for the loop body or test picks UTF-8 or byte text. The last test checks fill of
 * random paragraphs against a simple model built from words_of and filled.
 */
#include "edit/words.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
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
    // The defaulted equality lets EXPECT_EQ compare a Place read back from the editor with the
    // expected one.
    bool operator==(const Place&) const = default;
};

// Gives gtest a readable form for failed comparisons, such as (1, 0).
std::ostream& operator<<(std::ostream& out, const Place& p) {
    return out << '(' << p.line << ", " << p.offset << ')';
}

// Tests for word and paragraph commands; the helpers turn the editor's line-pointer positions into
// Place values and back.
class Words : public EditorTest {
protected:
    // The offset is not checked against the line length; the cases choose offsets that lie on the
    // line or at its end.
    void put_dot(Place p) { editor.current_window->dot = {nth_line(p.line), p.offset}; }
    // Counts the lines from the first one after the header until the dot's line is reached. A dot
    // on the end-of-buffer position therefore yields the line count, e.g. 2 for a two-line buffer.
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
    // Reads only the BUF_CHANGED bit, so a command that edits nothing must leave it clear.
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
    // The dot is not moved, so each check reads the single byte at the place where
    // set_buffer_lines leaves the dot.
    for (const auto& c : cases) {
        set_buffer_lines({std::string(1, static_cast<char>(c.byte))});
        EXPECT_EQ(at_word_character(), c.word) << "byte " << int{c.byte};
    }
}

// Line end, the position after the last line and an empty buffer all have no byte under the dot,
// and each must read as no word character.
TEST_F(Words, LineEndAndEndOfBufferAreNoWordCharacters) {
    set_buffer_lines({"ab"});
    put_dot({0, 2});
    EXPECT_FALSE(at_word_character());
    put_dot({1, 0});
    EXPECT_FALSE(at_word_character());
    set_buffer_lines({});
    EXPECT_FALSE(at_word_character());
}

// A negative count turns the direction around. From (0, 0), previous -2 first moves to bar at (0,
// 4) and then to baz at (1, 0); a third step runs past baz to (2, 0) and fails. A count of 0
// leaves the dot and returns TRUE.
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
    // The buffer is rebuilt for each case, so no case depends on where the one before it left the
    // dot.
    for (const auto& c : cases) {
        set_buffer_lines({"foo bar", "baz"});
        put_dot(c.from);
        EXPECT_EQ(c.command(TRUE, c.n), c.result) << c.what;
        EXPECT_EQ(dot(), c.to) << c.what;
    }
}

// A failed deletion may still have moved the dot, to (1, 0) going forward or to (0, 0) going back,
// but the text, the kill text "k" and the changed flag must all stay as they were.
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

// A count of -1 must return FALSE before anything moves, is killed or is marked as changed.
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

// Capitalize changes only the first character of the word to upper case and lowers the rest. For
// "9Lives", the 9 has no case, so the L becomes l, giving "9lives", and the buffer is marked
// changed.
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

// With the dot at the start of "ab cd", the first two steps convert both words; the third step
// finds no word before the buffer end and returns FALSE. The dot is left at (1, 0), and both
// conversions stay.
TEST_F(Words, CaseChangeAtTheBufferEndKeepsWhatItConverted) {
    set_buffer_lines({"ab cd"});
    EXPECT_EQ(case_word_upper(TRUE, 3), FALSE);
    EXPECT_EQ(lines(), (std::vector<std::string>{"AB CD"}));
    EXPECT_EQ(dot(), (Place{1, 0}));
}

// The cases are an empty buffer, only blank lines, a line without word characters, and a dot at
// the start or at the end of the buffer.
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
        // Each command runs twice without resetting the dot, so the -2 call starts from wherever
        // the 2 call ended.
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
        // The TextKind is made before the buffer is filled and lives to the end of the loop body,
        // so at_word_character reads the text in the kind chosen by the case.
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
        // The kill text is cleared first, so the killed field shows only what this one command
        // killed.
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
        // Its return value is not checked here; only the lines that result are compared.
        fill_paragraph(FALSE, 1);
        EXPECT_EQ(lines(), c.after) << c.text[0] << " at " << c.fill_column;
    }
}

/// The words of `lines`: what blanks and line ends part.
std::vector<std::string> words_of(const std::vector<std::string>& lines) {
    std::vector<std::string> words;
    for (const std::string& line : lines) {
        std::size_t at = 0;
        while ((at = line.find_first_not_of(" \t", at)) != std::string::npos) {
            // find_first_of returns npos for the last word on a line, and min clamps that to the
            // line length, so substr takes the rest of the line.
            const std::size_t end = std::min(line.find_first_of(" \t", at), line.size());
            words.push_back(line.substr(at, end - at));
            at = end;
        }
    }
    return words;
}

/// The words laid out as the fill lays them out: each line as many as fit in `fill_column`
/// with one blank between them, a word too long for any line on a line of its own.
std::vector<std::string> filled(const std::vector<std::string>& words, int fill_column) {
    std::vector<std::string> lines;
    for (const std::string& word : words) {
        // The first word always opens a line. A word wider than the fill column fails this test,
        // so it lands alone on a fresh line.
        if (!lines.empty() &&
            lines.back().size() + 1 + word.size() <= static_cast<std::size_t>(fill_column)) {
            lines.back() += ' ' + word;
        } else {
            lines.push_back(word);
        }
    }
    return lines;
}

// Long lines are cut into pieces before the fill edits them: the result, and where a mark on a
// word stands, must be as for short lines.
TEST_F(Words, FillOfLongLinesLaysOutEveryWordAsForShortOnes) {
    // The fixed seed gives the same 40 paragraphs on every run, so a failing run number can be
    // replayed.
    std::mt19937 random(11);
    const auto pick = [&](int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(random);
    };
    for (int run = 0; run < 40; ++run) {
        std::vector<std::string> paragraph(static_cast<std::size_t>(pick(1, 3)));
        for (std::string& line : paragraph) {
            // Some lines far longer than a piece or a long line, some words longer than a piece.
            const int size = pick(0, 2) == 0 ? pick(1, 40) : pick(600, 12000);
            while (static_cast<int>(line.size()) < size) {
                // The words are joined by 1 to 3 separators, and about one separator run in five
                // uses tabs.
                if (!line.empty())
                    line += std::string(static_cast<std::size_t>(pick(1, 3)),
                                        pick(0, 4) == 0 ? '\t' : ' ');
                // About one word in 51 is 300 to 900 letters long; the rest are 1 to 12.
                const int word = pick(0, 50) == 0 ? pick(300, 900) : pick(1, 12);
                line +=
                    std::string(static_cast<std::size_t>(word), static_cast<char>('a' + run % 26));
                // Each word ends in 'z', so a z found by searching forward marks a word's last
                // letter, and the word count up to it includes the whole word.
                line.back() = 'z';
            }
        }
        std::vector<std::string> text = paragraph;
        // A blank line and a second paragraph follow, so the check also shows that the fill
        // stopped at the paragraph's end.
        text.insert(text.end(), {"", "next paragraph"});
        set_buffer_lines(text);
        editor.fill_column = pick(10, 80);
        // The mark on the last letter of a word somewhere in the paragraph.
        const int marked_line = pick(0, static_cast<int>(paragraph.size()) - 1);
        const std::string& line = paragraph[static_cast<std::size_t>(marked_line)];
        // The search starts at a random offset and finds the next z; when none follows, rfind
        // takes the last z on the line, which always exists because every line holds at least one
        // word.
        const std::size_t z =
            line.find('z', static_cast<std::size_t>(pick(0, static_cast<int>(line.size()) - 1)));
        const std::size_t marked_offset = z == std::string::npos ? line.rfind('z') : z;
        editor.current_window->mark = {nth_line(marked_line), static_cast<int>(marked_offset)};
        // This is the marked word's index among all the paragraph's words: the words of the
        // earlier lines plus those of the marked line through the mark, less one.
        std::size_t marked_word = 0;
        for (int i = 0; i < marked_line; ++i) marked_word += words_of({paragraph[i]}).size();
        marked_word += words_of({line.substr(0, marked_offset + 1)}).size() - 1;
        // The dot is put at the start of the paragraph so the fill acts on it.
        put_dot({0, 0});

        // ASSERT ends the test at the first wrong layout, since the mark checks below mean nothing
        // on a wrong buffer.
        ASSERT_EQ(fill_paragraph(FALSE, 1), TRUE);
        std::vector<std::string> expected = filled(words_of(paragraph), editor.fill_column);
        expected.insert(expected.end(), {"", "next paragraph"});
        ASSERT_EQ(lines(), expected) << "run " << run;
        const Position mark = editor.current_window->mark;
        const std::string mark_line = line_text(mark.line);
        // After the fill, the mark must still be on a z, and the same count, taken over the new
        // lines, must give the same word index as before.
        EXPECT_EQ(mark_line[static_cast<std::size_t>(mark.offset)], 'z') << "run " << run;
        std::size_t word = 0;
        for (const Line* lp = nth_line(0); lp != mark.line; lp = lp->next())
            word += words_of({line_text(lp)}).size();
        word +=
            words_of({mark_line.substr(0, static_cast<std::size_t>(mark.offset) + 1)}).size() - 1;
        EXPECT_EQ(word, marked_word) << "run " << run;
    }
}

}  // namespace
}  // namespace pelmo::test
