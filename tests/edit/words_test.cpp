#include "edit/words.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/editor_fixture.hpp"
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

}  // namespace
}  // namespace pelmo::test
