/*
 * Tests the main loop's dispatch through execute_key: unbound keys, characters typed whole
 * (WHOLE_CHAR) with and without prefixes, and the exit commands with their save question and
 * end-process hook. It also checks that release_editor followed by init_editor restores startup
 * state. Bracketed pastes are taken by take_paste or main_loop_pass. PastingTerminal feeds a
 * paste's bytes and samples how far the buffer lags behind them, showing the paste is inserted
 * piece by piece.
 */
#include "command/main_loop.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "buffers/buffer.hpp"
#include "buffers/window.hpp"
#include "command/keys.hpp"
#include "command/macro.hpp"
#include "display/message.hpp"
#include "display/screen.hpp"
#include "edit/insert_delete.hpp"
#include "edit/motion.hpp"
#include "support/editor_fixture.hpp"
#include "support/invariants.hpp"
#include "support/text_kind.hpp"
#include "text/line.hpp"
#include "text/line_arena.hpp"

namespace pelmo::test {
namespace {

using namespace std::string_literals;

// Row 24 is the message line, the row the escape sequence "\x1b[25;1H" (row 25, counted from 1)
// moves to.
class Dispatch : public EditorTest {
protected:
    std::string message_row() { return terminal.screen().row(24); }
};

// 127 has no binding in the default table. The output moves to the message row, rings the bell,
// writes the message and erases to the end of the line. last_flags is cleared so the next command
// sees no vertical-motion run.
TEST_F(Dispatch, UnboundKeyRingsTheBellWithItsMessage) {
    editor.last_flags = CMD_VERTICAL;
    terminal.take_output();
    EXPECT_EQ(execute_key(127, FALSE, 1), FALSE);
    EXPECT_EQ(terminal.output(), "\x1b[25;1H\a[Key not bound]\x1b[K");
    EXPECT_EQ(message_row(), "[Key not bound]");
    EXPECT_EQ(editor.last_flags, 0);
}

// Inserting x marks the buffer modified, so the exit first tries to save it and then asks. The
// queued "n" refuses, so the editor stays with its window and buffer paired.
TEST_F(Dispatch, QuickExitTriesToSaveThenAsks) {
    insert_chars(1, 'x');
    terminal.add_keys("n");
    terminal.take_output();
    EXPECT_EQ(quick_exit(FALSE, 1), FALSE);
    const std::string output = terminal.output();
    const std::size_t saving = output.find("[Saving ]");
    ASSERT_NE(saving, std::string::npos) << "an unnamed buffer is saved under its empty name";
    EXPECT_NE(output.find("Modified buffers exist. Leave anyway [y/n]? ", saving),
              std::string::npos);
    EXPECT_EQ(message_row(), "") << "the refused question is cleared";
    EXPECT_EQ(editor.current_buffer, editor.current_window->buffer);
}

// ^G at the question returns ABORT and clears the question from the row.
TEST_F(Dispatch, ControlGAtTheExitQuestionStays) {
    insert_chars(1, 'x');
    terminal.add_keys("\x07");
    EXPECT_EQ(exit_pelmo(FALSE, 1), ABORT);
    EXPECT_EQ(message_row(), "");
}

// With no prefix, a whole character inserts n copies of its UTF-8 bytes; n of 0 inserts nothing
// and succeeds, and a negative n fails. With META or CX added, the key has no binding.
TEST_F(Dispatch, CharacterTypedWholeInsertsItselfOnlyWithoutAPrefix) {
    const TextKind kind(true);
    constexpr int E_ACUTE = WHOLE_CHAR | 0xE9;
    const std::string e = "\xC3\xA9";
    const std::string emoji = "\xF0\x9F\x98\x80";
    const struct {
        int key;
        int n;
        std::string line;
    } typed[] = {
        {E_ACUTE,              1, e            },
        {E_ACUTE,              3, e + e + e    },
        {WHOLE_CHAR | 0x1F600, 2, emoji + emoji},
        {E_ACUTE,              0, ""           },
    };
    for (const auto& c : typed) {
        set_buffer_lines({""});
        EXPECT_EQ(execute_key(c.key, TRUE, c.n), TRUE) << std::hex << c.key << " " << c.n;
        EXPECT_EQ(line_text(nth_line(0)), c.line) << std::hex << c.key << " " << c.n;
    }
    set_buffer_lines({""});
    EXPECT_EQ(execute_key(E_ACUTE, TRUE, -1), FALSE);
    for (const int key : {with_flags(E_ACUTE, KEY_META), with_flags(E_ACUTE, KEY_CX)}) {
        erase_message();
        EXPECT_EQ(execute_key(key, FALSE, 1), FALSE) << std::hex << key;
        EXPECT_EQ(message_row(), "[Key not bound]") << std::hex << key;
    }
    EXPECT_EQ(line_text(nth_line(0)), "");
}

// A character above U+FFFF takes four UTF-8 bytes, so LINE_CAPACITY_MAX / 2 copies would need
// twice a line's largest capacity; the line is left as it was.
TEST_F(Dispatch, CharacterTypedWholeTooOftenForALineIsRefused) {
    const TextKind kind(true);
    set_buffer_lines({"x"});
    EXPECT_EQ(execute_key(WHOLE_CHAR | 0x1F600, TRUE, LINE_CAPACITY_MAX / 2), FALSE);
    EXPECT_EQ(message_row(), "Out of memory");
    EXPECT_EQ(line_text(nth_line(0)), "x");
}

// Thrown by the end-process hook so that ending the process returns control to the test.
struct Ended {
    int status;
};

TEST_F(Dispatch, ExitReturnsThroughTheEndProcessHook) {
    set_end_process_hook([](int status) { throw Ended{status}; });
    // The terminal is opened so the test can see exit_pelmo close it before the hook runs. The
    // hook is removed afterwards so later tests end normally.
    terminal.open();
    try {
        exit_pelmo(TRUE, 1);
        ADD_FAILURE() << "exit-pelmo came back";
    } catch (const Ended& ended) {
        EXPECT_EQ(ended.status, 0);
    }
    set_end_process_hook(nullptr);
    EXPECT_FALSE(terminal.is_open()) << "the terminal is closed before the end";
}

/// The state a command leaves for later commands, one of each kind.
void change_lasting_state() {
    // Each line changes a different store: kill text, a key-table slot, tab width, search pattern,
    // macro, fill column, buffer list, window list and buffer text.
    set_kill_text("killed");
    key_table->slots[0].command = yank;
    handle_tab(TRUE, 4);
    copy_text(editor.search_pattern, sizeof editor.search_pattern, "pattern");
    editor.macro_keys[0] = 'm';
    editor.fill_column = 9;
    lookup_buffer("other", true, 0);
    split_current_window(FALSE, 1);
    insert_chars(1, 'x');
}

// init_editor after release_editor must show none of the changes made before: default binding,
// fill column 72, one window, and tab inserting a real tab.
TEST_F(Dispatch, ReleasedEditorStartsAgainAsANewProcessWould) {
    change_lasting_state();
    release_editor();
    init_editor("main");
    open_screen();
    EXPECT_EQ(kill_text(), "");
    EXPECT_EQ(find_binding(KEY_SPECIAL | KEY_CONTROL | 'C'), set_mark);
    EXPECT_EQ(editor.search_pattern, std::string());
    EXPECT_EQ(editor.macro_keys[0], END_MACRO_KEY);
    EXPECT_EQ(editor.fill_column, 72);
    EXPECT_EQ(editor.window_list->next, nullptr);
    EXPECT_EQ(editor.buffer_list->next->next, nullptr) << "only [List] and main";
    EXPECT_EQ(lookup_buffer("other", false, 0), nullptr);
    handle_tab(FALSE, 1);
    EXPECT_EQ(line_text(nth_line(0)), "\t") << "the tab width is back to real tabs";
    EXPECT_EQ(broken_invariant(), "");
}

/// Delivers a paste's text as the terminal does, after its opening (NUL bytes doubled, the
/// extended key 201 at its end), and notes how far the text in the buffer falls behind the
/// bytes delivered while they arrive.
class PastingTerminal : public ScriptTerminal {
public:
    // NUL bytes are doubled on the wire and the paste ends with the bytes 0 and 0xC9. delivered_
    // is reset so one terminal can send several pastes.
    void paste(const std::string& text) {
        wire_.clear();
        for (char c : text) {
            wire_ += c;
            if (c == '\0') wire_ += c;
        }
        wire_ += std::string("\0\xC9", 2);
        delivered_ = 0;
    }
    // Once the paste is used up, reads fall back to the script's keys. Every LAG_CHECK_INTERVAL
    // bytes it records how far the delivered count is ahead of the buffer's byte count. The
    // unsigned char cast keeps bytes 0x80 and up non-negative.
    int read_byte() override {
        if (delivered_ == wire_.size()) return ScriptTerminal::read_byte();
        if (delivered_ % LAG_CHECK_INTERVAL == 0) {
            const auto behind = static_cast<long long>(delivered_) - buffer_bytes();
            most_behind_ = std::max(most_behind_, behind);
        }
        return static_cast<unsigned char>(wire_[delivered_++]);
    }
    bool paste_taken() const { return delivered_ == wire_.size(); }
    long long most_behind() const { return most_behind_; }

private:
    static constexpr std::size_t LAG_CHECK_INTERVAL = 4096;

    /// The bytes of the current buffer, a line break counted as one.
    static long long buffer_bytes() {
        // n lines hold n - 1 breaks, hence the start at -1; max keeps an empty buffer at 0.
        long long bytes = -1;
        for (const std::string& line : buffer_lines(editor.current_buffer)) {
            bytes += static_cast<long long>(line.size()) + 1;
        }
        return std::max(bytes, 0LL);
    }

    std::string wire_;
    std::size_t delivered_ = 0;
    long long most_behind_ = 0;
};

// A plain test with its own PastingTerminal; reset_editor ties the editor to it.
class Paste : public testing::Test {
protected:
    void SetUp() override { reset_editor(terminal); }
    PastingTerminal terminal;
};

// PASTE_PIECE - 1 a's plus the CR fill exactly one piece, so the LF starts the next piece and the
// pair must still make one break. A lone CR, a lone LF and a kept NUL follow.
TEST_F(Paste, HugePasteIsInsertedWhileItArrivesExactlyAsPasted) {
    // The first piece ends with the CR of a CR LF pair.
    std::string text = std::string(PASTE_PIECE - 1, 'a') + "\r\nb\rc\nd\r\ne" + '\0' + "f\n";
    std::vector<std::string> lines = {std::string(PASTE_PIECE - 1, 'a'), "b", "c", "d",
                                      std::string("e\0f", 3)};
    // Lines are added until the text spans at least five pieces, so the lag is sampled many times;
    // "last" ends without a break.
    for (int i = 0; text.size() < 5 * PASTE_PIECE; ++i) {
        lines.push_back("pasted line " + std::to_string(i) + " with some words in it");
        text += lines.back() + '\n';
    }
    text += "last";
    lines.emplace_back("last");

    terminal.paste(text);
    take_paste();
    EXPECT_TRUE(terminal.paste_taken());
    EXPECT_EQ(buffer_lines(editor.current_buffer), lines);
    // A lag bounded by about one piece shows each piece is inserted as it arrives.
    EXPECT_LE(terminal.most_behind(), static_cast<long long>(PASTE_PIECE) + 8)
        << "the paste is never held whole";
}

TEST_F(Paste, CharactersPastedWholeAreRecordedAsTheKeysThatTypeThem) {
    const TextKind kind(true);
    // The script sends the paste itself: its characters come whole, as typed ones do.
    terminal.add_keys("\0\xC8\xC4\x81\xE2\x82\xAC\tb\xC3\0\xC9"s);
    // Recording starts at entry 0, so the recorded keys are entries 0 up to macro_record_pos after
    // the one pass.
    editor.macro_record_pos = 0;
    main_loop_pass();
    EXPECT_EQ(line_text(nth_line(0)), "\xC4\x81\xE2\x82\xAC\tb\xC3");
    const std::vector<int> recorded(editor.macro_keys.begin(),
                                    editor.macro_keys.begin() + editor.macro_record_pos);
    // Multi-byte characters are recorded as WHOLE_CHAR codes, the tab as ^I, and the incomplete
    // final sequence as its single byte 0xC3.
    EXPECT_EQ(recorded, (std::vector<int>{WHOLE_CHAR | 0x101, WHOLE_CHAR | 0x20AC,
                                          KEY_CONTROL | 'I', 'b', 0xC3}));
}

// A view-mode buffer refuses the paste with one message and one bell, not one per piece, yet the
// whole paste is consumed so none of its bytes are read later as keys.
TEST_F(Paste, PasteIntoViewModeIsRefusedOnceAndTakenWhole) {
    editor.current_buffer->modes |= MODE_VIEW;
    terminal.paste(std::string(3 * PASTE_PIECE, 'x') + "\n");
    take_paste();
    EXPECT_TRUE(terminal.paste_taken());
    EXPECT_EQ(buffer_lines(editor.current_buffer), std::vector<std::string>{});
    EXPECT_EQ(terminal.screen().row(24), "[Key illegal in VIEW mode]");
    EXPECT_EQ(terminal.screen().bells(), 1);
}

}  // namespace
}  // namespace pelmo::test
