// Motion and deletion by characters: a UTF-8 character is one step and goes whole, whatever its
// width on the screen; in byte text every byte is a character.
#include <gtest/gtest.h>

#include <string>

#include "edit/insert_delete.hpp"
#include "edit/motion.hpp"
#include "support/editor_fixture.hpp"
#include "support/text_kind.hpp"
#include "text/kill.hpp"

namespace pelmo::test {
namespace {

// a, é, 中, an emoji, e with a combining acute, NEL (a C1 control), RLO, a stray byte, z.
const std::string MIXED =
    "a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80"
    "e\xCC\x81\xC2\x85\xE2\x80\xAE\xA9z";
// The offsets at which its characters start, and its end.
const int STARTS[] = {0, 1, 3, 6, 10, 11, 13, 15, 18, 19, 20};

class CharEditing : public EditorTest {
protected:
    void put_dot(int offset) { editor.current_window->dot = {nth_line(0), offset}; }
    int dot() const { return editor.current_window->dot.offset; }
};

TEST_F(CharEditing, ForwardAndBackwardStepOverWholeCharacters) {
    const TextKind utf8(true);
    set_buffer_lines({MIXED});
    for (std::size_t i = 0; i + 1 < std::size(STARTS); ++i) {
        put_dot(STARTS[i]);
        EXPECT_EQ(forward_character(FALSE, 1), TRUE);
        EXPECT_EQ(dot(), STARTS[i + 1]) << "forward from " << STARTS[i];
        EXPECT_EQ(backward_character(FALSE, 1), TRUE);
        EXPECT_EQ(dot(), STARTS[i]) << "back to " << STARTS[i];
    }
    put_dot(0);
    EXPECT_EQ(forward_character(TRUE, 4), TRUE);
    EXPECT_EQ(dot(), 10);  // an argument counts characters
    EXPECT_EQ(backward_character(TRUE, -2), TRUE);
    EXPECT_EQ(dot(), 13);
}

TEST_F(CharEditing, DeletionTakesEachCharacterWholeFromEitherSide) {
    const TextKind utf8(true);
    for (std::size_t i = 0; i + 1 < std::size(STARTS); ++i) {
        const std::string expected = MIXED.substr(0, static_cast<std::size_t>(STARTS[i])) +
                                     MIXED.substr(static_cast<std::size_t>(STARTS[i + 1]));
        set_buffer_lines({MIXED});
        put_dot(STARTS[i]);
        EXPECT_EQ(delete_next_character(FALSE, 1), TRUE);
        EXPECT_EQ(line_text(nth_line(0)), expected) << "^D at " << STARTS[i];
        set_buffer_lines({MIXED});
        put_dot(STARTS[i + 1]);
        EXPECT_EQ(delete_previous_character(FALSE, 1), TRUE);
        EXPECT_EQ(line_text(nth_line(0)), expected) << "^H at " << STARTS[i + 1];
    }
}

TEST_F(CharEditing, AnArgumentDeletesThatManyCharactersAndTheLineEnds) {
    const TextKind utf8(true);
    set_buffer_lines({"x\xC3\xA9",
                      "\xE4\xB8\xAD"
                      "y"});
    put_dot(1);
    EXPECT_EQ(delete_next_character(TRUE, 3), TRUE);
    EXPECT_EQ(buffer_lines(editor.current_buffer), (std::vector<std::string>{"xy"}));
    EXPECT_EQ(kill_text(), "\xC3\xA9\n\xE4\xB8\xAD");
}

TEST_F(CharEditing, TransposeSwapsWholeCharacters) {
    const TextKind utf8(true);
    const struct {
        std::string text;
        int dot;
        std::string result;
    } cases[] = {
        {"a\xC3\xA9\xE4\xB8\xAD", 1, "a\xE4\xB8\xAD\xC3\xA9"}, // the dot's and the next
        {"a\xC3\xA9\xE4\xB8\xAD", 6, "a\xE4\xB8\xAD\xC3\xA9"}, // at the end: the two before
        {"\xF0\x9F\x98\x80z",     0, "z\xF0\x9F\x98\x80"    },
    };
    for (const auto& c : cases) {
        set_buffer_lines({c.text});
        put_dot(c.dot);
        EXPECT_EQ(transpose_characters(FALSE, 1), TRUE);
        EXPECT_EQ(line_text(nth_line(0)), c.result);
        EXPECT_EQ(dot(), c.dot);
    }
    set_buffer_lines({"\xC3\xA9"});
    put_dot(2);
    EXPECT_EQ(transpose_characters(FALSE, 1), FALSE);  // one character is no pair
    EXPECT_EQ(line_text(nth_line(0)), "\xC3\xA9");
}

TEST_F(CharEditing, TheGoalColumnIsAScreenColumnThroughWideCharacters) {
    const TextKind utf8(true);
    set_buffer_lines({"abcdefgh", "\xE4\xB8\xAD\xE6\x96\x87\xE5\xAD\x97", "abcdefgh"});
    put_dot(3);
    editor.cursor_col = 3;  // where the screen put the cursor
    editor.last_flags = 0;
    EXPECT_EQ(next_line(FALSE, 1), TRUE);
    EXPECT_EQ(dot(), 3);  // 文 spans columns 2 and 3: the dot stops before it
    editor.last_flags = editor.this_flags;
    EXPECT_EQ(next_line(FALSE, 1), TRUE);
    EXPECT_EQ(dot(), 3);  // the goal stays column 3
}

TEST_F(CharEditing, ByteTextStepsAndDeletesByBytes) {
    const TextKind bytes(false);
    set_buffer_lines({"\xC3\xA9z"});
    put_dot(0);
    EXPECT_EQ(forward_character(FALSE, 1), TRUE);
    EXPECT_EQ(dot(), 1);
    EXPECT_EQ(delete_next_character(FALSE, 1), TRUE);
    EXPECT_EQ(line_text(nth_line(0)), "\xC3z");
}

TEST_F(CharEditing, AFullKillBufferTakesNoHalfCharacter) {
    const TextKind utf8(true);
    set_kill_text(std::string(KILL_LIMIT - 1, 'k'));
    set_buffer_lines({"\xC3\xA9z"});
    put_dot(0);
    editor.last_flags = CMD_KILL;  // the kill goes on from the one before
    EXPECT_EQ(delete_next_character(TRUE, 1), FALSE);
    EXPECT_EQ(line_text(nth_line(0)), "\xC3\xA9z");
    EXPECT_EQ(kill_text(), std::string(KILL_LIMIT - 1, 'k'));
}

}  // namespace
}  // namespace pelmo::test
