/*
 * Tests the keyboard-macro commands and the helpers that record and play prompt replies. All state
 * lives in editor.macro_keys, editor.macro_record_pos and editor.macro_play_pos, where NO_POSITION
 * in a position field means that mode is off. The tests write entries straight into macro_keys.
 * They then check three things: that begin, end and execute refuse the wrong state; that playback
 * runs one pass per count until an end mark, a failure or the array's end; and that replies are
 * bounded by the array.
 */
#include "command/macro.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command/keys.hpp"
#include "display/message.hpp"
#include "support/editor_fixture.hpp"
#include "text/records.hpp"

namespace pelmo::test {
namespace {

// set_macro writes from entry 0 onward and leaves later entries as they were, so each list carries
// its own END_MACRO_KEY to stop a pass there.
class KeyboardMacro : public EditorTest {
protected:
    void set_macro(const std::vector<int>& entries) {
        for (std::size_t i = 0; i < entries.size(); ++i) editor.macro_keys[i] = entries[i];
    }
    // Row 24 is the bottom row of the fixture's screen, where messages are written.
    std::string message_row() { return terminal.screen().row(24); }
};

// The state comes only from the two position fields, so each command succeeds in exactly one state
// and answers "Not now" in the others.
TEST_F(KeyboardMacro, CommandsRefuseTheOtherStatesWithNotNow) {
    enum State { IDLE, RECORDING, PLAYING };
    const struct {
        State state;
        Command command;
        int result;
        const char* message;
    } cases[] = {
        {IDLE,      begin_macro,   TRUE,  "[Start macro]"},
        {RECORDING, begin_macro,   FALSE, "Not now"      },
        {PLAYING,   begin_macro,   FALSE, "Not now"      },
        {IDLE,      end_macro,     FALSE, "Not now"      },
        {RECORDING, end_macro,     TRUE,  "[End macro]"  },
        {PLAYING,   end_macro,     FALSE, "Not now"      },
        {RECORDING, execute_macro, FALSE, "Not now"      },
        {PLAYING,   execute_macro, FALSE, "Not now"      },
    };
    for (const auto& c : cases) {
        // Any position other than NO_POSITION marks its state. Both fields are set on every pass
        // so that no state carries over from the previous case.
        editor.macro_record_pos = c.state == RECORDING ? 7 : NO_POSITION;
        editor.macro_play_pos = c.state == PLAYING ? 3 : NO_POSITION;
        // Clearing the row first means a command that writes nothing would show an empty row, not
        // the previous case's message.
        write_message("");
        EXPECT_EQ(c.command(FALSE, 1), c.result) << c.message << " in state " << c.state;
        EXPECT_EQ(message_row(), c.message) << "state " << c.state;
    }
}

TEST_F(KeyboardMacro, BeginStartsAtTheFirstEntryAndEndStops) {
    EXPECT_EQ(begin_macro(FALSE, 1), TRUE);
    EXPECT_EQ(editor.macro_record_pos, 0);
    EXPECT_EQ(end_macro(FALSE, 1), TRUE);
    EXPECT_EQ(editor.macro_record_pos, NO_POSITION);
}

// A fresh editor's macro begins with END_MACRO_KEY, so each of the five passes ends at once.
TEST_F(KeyboardMacro, InitialMacroPlaysAsNothing) {
    set_buffer_lines({"abc"});
    EXPECT_EQ(execute_macro(TRUE, 5), TRUE);
    EXPECT_EQ(buffer_lines(editor.current_buffer), std::vector<std::string>{"abc"});
    EXPECT_EQ(editor.macro_play_pos, NO_POSITION);
}

// The entry after the ^U mark holds the whole argument as an int. Each of the three passes inserts
// one x and sets the fill column to that argument.
TEST_F(KeyboardMacro, PlaysKeysWithArgumentsForEachPass) {
    // x, then ^U 70000 ^XF (set-fill-column: the argument outgrows 16 bits), then the end mark.
    set_macro({'x', KEY_CONTROL | 'U', 70000, KEY_CX | 'F', END_MACRO_KEY});
    EXPECT_EQ(execute_macro(TRUE, 3), TRUE);
    EXPECT_EQ(buffer_lines(editor.current_buffer), std::vector<std::string>{"xxx"});
    EXPECT_EQ(editor.fill_column, 70000);
    EXPECT_EQ(editor.macro_play_pos, NO_POSITION);
}

// A count of zero or less runs no pass and still returns TRUE; the fixture's buffer starts with no
// lines.
TEST_F(KeyboardMacro, ArgumentOfZeroOrLessPlaysNothing) {
    set_macro({'x', END_MACRO_KEY});
    for (int n : {0, -2}) {
        EXPECT_EQ(execute_macro(TRUE, n), TRUE) << n;
        EXPECT_EQ(buffer_lines(editor.current_buffer), std::vector<std::string>{}) << n;
    }
}

// Trace with dot at 3: pass 1 gives "abxc" and dot 2, pass 2 gives "axbxc" and dot 1, pass 3 gives
// "xaxbxc" and dot 0. Pass 4's ^B fails at 0, and the remaining six passes are not run.
TEST_F(KeyboardMacro, FirstFailureEndsEveryPass) {
    set_buffer_lines({"abc"});
    editor.current_window->dot.offset = 3;
    // backward-character, x, backward-character: the fourth pass fails at the buffer's start.
    set_macro({KEY_CONTROL | 'B', 'x', KEY_CONTROL | 'B', END_MACRO_KEY});
    EXPECT_EQ(execute_macro(TRUE, 10), FALSE);
    EXPECT_EQ(buffer_lines(editor.current_buffer), std::vector<std::string>{"xaxbxc"});
    EXPECT_EQ(editor.macro_play_pos, NO_POSITION);
}

// The add-mode prompt takes its reply from the entries that follow, up to the 0 that ends it.
TEST_F(KeyboardMacro, PromptRepliesComeFromTheMacro) {
    // ^XM (add-mode) answered with "WRAP".
    set_macro({KEY_CX | 'M', 'W', 'R', 'A', 'P', 0, END_MACRO_KEY});
    EXPECT_EQ(execute_macro(FALSE, 1), TRUE);
    EXPECT_NE(editor.current_buffer->modes & MODE_WRAP, 0);
}

// The first pass inserts every entry and then runs off the array's end. It reports that and
// returns FALSE, so the second pass never runs.
TEST_F(KeyboardMacro, MacroWithoutAnEndStopsAtItsLastEntry) {
    editor.macro_keys.fill('a');
    EXPECT_EQ(execute_macro(TRUE, 2), FALSE);
    EXPECT_EQ(buffer_lines(editor.current_buffer),
              std::vector<std::string>{std::string(MACRO_SIZE, 'a')});
    EXPECT_EQ(message_row(), "[Macro has no end]");
    EXPECT_EQ(editor.macro_play_pos, NO_POSITION);
}

// A ^U mark needs an argument entry and then a key. At MACRO_SIZE - 2 only the argument fits, so
// the mark plays nothing and the pass fails after the earlier a's.
TEST_F(KeyboardMacro, ArgumentMarkAtTheLastEntriesIsNoKey) {
    editor.macro_keys.fill('a');
    editor.macro_keys[MACRO_SIZE - 2] = KEY_CONTROL | 'U';
    EXPECT_EQ(execute_macro(FALSE, 1), FALSE);
    EXPECT_EQ(buffer_lines(editor.current_buffer),
              std::vector<std::string>{std::string(MACRO_SIZE - 2, 'a')});
}

// A reply's terminating 0 may land on entry 252 at most. Position 249 plus "abc" puts it there,
// while position 250 or an empty reply at 253 is refused and nothing is written.
TEST_F(KeyboardMacro, ReplyIsRecordedOnlyWhileItLeavesRoomForTheEndKey) {
    const struct {
        int position;
        const char* reply;
        bool fits;
    } cases[] = {
        {0,   "abc", true },
        {249, "abc", true }, // its 0 lands on entry 252
        {250, "abc", false},
        {252, "",    true },
        {253, "",    false},
    };
    for (const auto& c : cases) {
        // Filling with -1 makes every checked entry prove it was written by this call.
        editor.macro_keys.fill(-1);
        editor.macro_record_pos = c.position;
        const int count = static_cast<int>(std::string(c.reply).size());
        EXPECT_EQ(record_macro_reply(c.reply, count), c.fits) << c.position << c.reply;
        if (!c.fits) {
            EXPECT_EQ(editor.macro_record_pos, c.position) << "nothing is recorded";
            continue;
        }
        // The position moves past the reply's characters and its 0.
        EXPECT_EQ(editor.macro_record_pos, c.position + count + 1);
        for (int i = 0; i < count; ++i) EXPECT_EQ(editor.macro_keys[c.position + i], c.reply[i]);
        EXPECT_EQ(editor.macro_keys[c.position + count], 0);
    }
}

// The reply is copied cut to capacity less one, then terminated. With capacity 3, "abcd" gives
// "ab" and returns 2, yet all four characters and the 0 are consumed, so the position is 5.
TEST_F(KeyboardMacro, PlayedReplyIsCutToItsAreaAndTheMacro) {
    set_macro({'a', 'b', 'c', 'd', 0, 'e'});
    editor.macro_play_pos = 0;
    char reply[3];
    EXPECT_EQ(play_macro_reply(reply, sizeof reply), 2);
    EXPECT_STREQ(reply, "ab");
    EXPECT_EQ(editor.macro_play_pos, 5) << "the whole reply and its 0 are consumed";

    editor.macro_keys.fill('z');
    // With no 0 before the array's end, the two remaining entries are read and the position stops
    // at MACRO_SIZE.
    editor.macro_play_pos = MACRO_SIZE - 2;
    char tail[8];
    EXPECT_EQ(play_macro_reply(tail, sizeof tail), 2);
    EXPECT_EQ(editor.macro_play_pos, MACRO_SIZE);
}

}  // namespace
}  // namespace pelmo::test
