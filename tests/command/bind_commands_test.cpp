/*
 * Checks how keys are named and read for binding, how the command-name prompt completes, echoes
 * and aborts, how names go into and come out of the keyboard macro, and the describe, bind and
 * unbind commands. A key read from the command line keeps the case it is written in, while a
 * keyboard key after a prefix comes back upper case.
 */
#include "command/bind_commands.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "buffers/window.hpp"
#include "command/command_lines.hpp"
#include "command/keys.hpp"
#include "command/main_loop.hpp"
#include "display/message.hpp"
#include "display/screen.hpp"
#include "edit/insert_delete.hpp"
#include "edit/motion.hpp"
#include "edit/words.hpp"
#include "support/editor_fixture.hpp"
#include "support/text_kind.hpp"
#include "text/records.hpp"

namespace pelmo::test {
namespace {

using namespace std::string_literals;

// Formats the name into a buffer of KEY_NAME_SIZE bytes and returns it as a string.
std::string key_name(int code) {
    char name[KEY_NAME_SIZE];
    format_key_name(code, name);
    return name;
}

TEST(KeyName, ShowsEveryFlagInItsPlace) {
    const struct {
        int code;
        const char* name;
    } cases[] = {
        {'F',                                                 "F"       },
        {KEY_CONTROL | 'F',                                   "^F"      },
        {KEY_META | 'F',                                      "M-F"     },
        {KEY_META | KEY_CONTROL | 'F',                        "M-^F"    },
        {KEY_CX | 'F',                                        "^XF"     },
        {KEY_CX | KEY_CONTROL | 'F',                          "^X^F"    },
        {KEY_CX | KEY_META | 'F',                             "M-^XF"   },
        {KEY_CX | KEY_META | KEY_CONTROL | 'F',               "M-^X^F"  },
        {KEY_SPECIAL | 'F',                                   "FNF"     },
        {KEY_SPECIAL | KEY_CONTROL | 'F',                     "FN^F"    },
        {KEY_SPECIAL | KEY_META | 'F',                        "M-FNF"   },
        {KEY_SPECIAL | KEY_META | KEY_CONTROL | 'F',          "M-FN^F"  },
        {KEY_SPECIAL | KEY_CX | 'F',                          "^XFNF"   },
        {KEY_SPECIAL | KEY_CX | KEY_CONTROL | 'F',            "^XFN^F"  },
        {KEY_SPECIAL | KEY_CX | KEY_META | 'F',               "M-^XFNF" },
        {KEY_SPECIAL | KEY_CX | KEY_META | KEY_CONTROL | 'F', "M-^XFN^F"},
        {KEY_META | '<',                                      "M-<"     },
        {KEY_META | ' ',                                      "M- "     },
        {KEY_SPECIAL | KEY_CONTROL | 'C',                     "FN^C"    },
        {KEY_SPECIAL | 0x84,                                  "FN\x84"  },
    };
    // Flags are shown in a fixed order: M- first, then ^X, then FN, then ^ before the character,
    // so all four flags on 'F' give "M-^XFN^F". A byte above 0x7F after FN is shown as that byte.
    for (const auto& c : cases) EXPECT_EQ(key_name(c.code), c.name) << std::hex << c.code;
}

TEST(KeyName, ShowsACharacterTypedWholeByItsBytes) {
    // A character typed whole is named by its UTF-8 encoding, U+00E9 giving C3 A9; any flags added
    // put their prefixes in front.
    EXPECT_EQ(key_name(WHOLE_CHAR | 0xE9), "\xC3\xA9");
    EXPECT_EQ(key_name(WHOLE_CHAR | 0xF00), "\xE0\xBC\x80") << "its bits are no flags";
    EXPECT_EQ(key_name(with_flags(WHOLE_CHAR | 0xE9, KEY_META)), "M-\xC3\xA9");
    // M-^X and four bytes make eight characters, so the name buffer needs at least nine with its
    // 0.
    EXPECT_EQ(key_name(with_flags(WHOLE_CHAR | 0x1F600, KEY_META | KEY_CX)), "M-^X\xF0\x9F\x98\x80")
        << "the longest name of such a key";
}

class BindingKey : public EditorTest {
protected:
    // Puts the text where the next command-line token is read from and turns command-line mode on,
    // so read_binding_key reads a name instead of a key; the mode is turned off again so that
    // later reads use the keyboard.
    int key_from_command_line(const char* text) {
        copy_text(editor.pending_command_line, sizeof editor.pending_command_line, text);
        editor.command_line_mode = true;
        const int code = read_binding_key();
        editor.command_line_mode = false;
        return code;
    }
};

TEST_F(BindingKey, CommandLineNamesKeepTheCaseTheyAreWrittenIn) {
    const struct {
        const char* token;
        int code;
    } cases[] = {
        {"M-f",      KEY_META | 'f'                            },
        {"M-F",      KEY_META | 'F'                            },
        {"FNs",      KEY_SPECIAL | 's'                         },
        {"^X^F",     KEY_CX | KEY_CONTROL | 'F'                },
        {"^XF",      KEY_CX | 'F'                              },
        {"^f",       KEY_CONTROL | 'f'                         },
        {"M-FN^C",   KEY_META | KEY_SPECIAL | KEY_CONTROL | 'C'},
        {"\"^X^F\"", KEY_CX | KEY_CONTROL | 'F'                },
        {"x-tra",    'x'                                       }, // the rest is ignored
        {"^",        '^'                                       }, // a lone caret is itself
        {"^X",       KEY_CX                                    }, // a prefix with no key
        {"M-",       KEY_META                                  },
        {"",         0                                         },
    };
    // A quoted name is unquoted, and an empty name gives 0.
    for (const auto& c : cases) EXPECT_EQ(key_from_command_line(c.token), c.code) << c.token;
    // The lookup is case-sensitive too: by default M-F is bound to next-word and M-f to nothing.
    EXPECT_EQ(find_binding(key_from_command_line("M-f")), nullptr);
    EXPECT_EQ(find_binding(key_from_command_line("M-F")), next_word);
    EXPECT_EQ(find_binding(key_from_command_line("FNs")), previous_word);
}

TEST_F(BindingKey, CommandLineNamesACharacterOfSeveralBytesInUTF8Text) {
    const TextKind kind(true);
    constexpr int E_ACUTE = WHOLE_CHAR | 0xE9;
    const struct {
        const char* token;
        int code;
    } cases[] = {
        {"\xC3\xA9",     E_ACUTE           },
        {"\xC3\xA9x",    E_ACUTE           }, // the rest is ignored
        {"M-^X\xC3\xA9", with_flags(E_ACUTE, KEY_META | KEY_CX)},
        {"FN\xC3\xA9",              E_ACUTE                    }, // no extended key sends one
        {"^\xC3\xA9",              E_ACUTE },
        {"\xC3x",              0xC3                        }, // no character: its byte
        {"\xE0\xBC\x80",              WHOLE_CHAR | 0xF00},
    };
    // With the text taken as UTF-8, a multi-byte character is one key; FN and a caret before it
    // are dropped, while M- and ^X stay as flags. C3 followed by x is no sequence, so its first
    // byte stands alone.
    for (const auto& c : cases) EXPECT_EQ(key_from_command_line(c.token), c.code) << c.token;
}

TEST_F(BindingKey, CommandLineNameOfACharacterIsItsFirstByteInByteText) {
    // Without UTF-8 text each byte is a character, so only 0xC3 is taken.
    EXPECT_EQ(key_from_command_line("\xC3\xA9"), 0xC3);
}

TEST_F(BindingKey, KeyboardKeyTakesTheKeyAfterControlX) {
    const struct {
        std::string bytes;
        int code;
    } cases[] = {
        {"\x18\x06"s,   KEY_CX | KEY_CONTROL | 'F'},
        {"\x18q"s,      KEY_CX | 'Q'              },
        {"\x1b"
         "f"s, KEY_META | 'F'            },
        {"\0\x48"s,     KEY_SPECIAL | 'H'         },
        {"\x07"s,       KEY_CONTROL | 'G'         },
    };
    // From the keyboard, the letter after ^X or ESC comes back upper case, a control byte such as
    // 0x06 gives KEY_CONTROL with its letter, and a NUL byte starts an extended key.
    for (const auto& c : cases) {
        terminal.add_keys(c.bytes);
        EXPECT_EQ(read_binding_key(), c.code) << testing::PrintToString(c.bytes);
    }
}

TEST_F(BindingKey, KeyboardKeyIsNeitherPlayedNorRecorded) {
    // The played entry 'z' is not taken and neither position moves: the key comes from the
    // terminal.
    editor.macro_keys[0] = 'z';
    editor.macro_play_pos = 0;
    terminal.add_keys("a");
    EXPECT_EQ(read_binding_key(), 'a');
    EXPECT_EQ(editor.macro_play_pos, 0);
    editor.macro_play_pos = NO_POSITION;
    editor.macro_record_pos = 0;
    terminal.add_keys("b");
    EXPECT_EQ(read_binding_key(), 'b');
    EXPECT_EQ(editor.macro_record_pos, 0);
}

class CommandNamePrompt : public EditorTest {
protected:
    // Writes the prompt first so the echo follows it, and checks that the prompt used exactly the
    // keys given.
    Command name_from_keys(const std::string& keys) {
        write_message(": ");
        terminal.add_keys(keys);
        const Command command = read_command_name();
        EXPECT_EQ(terminal.keys_left(), 0u) << "the prompt ended before its last key";
        return command;
    }
    std::string message_row() { return terminal.screen().row(24); }
};

TEST_F(CommandNamePrompt, CompletesWithSpace) {
    const struct {
        std::string keys;
        std::string shown;  // the message line when the prompt ends
        Command command;
        int bells;
    } cases[] = {
        {"exe \r",                ": execute-",       nullptr,        0},
        {"exe b ",                ": execute-buffer", execute_buffer, 0},
        {"y ",                    ": yank",           yank,           0},
        {"exi ",                  ": exit-pelmo",     exit_pelmo,     0},
        {"zz \r",                 ": zz",             nullptr,        1},
        {"newline \r",            ": newline",        newline,        0}, // a prefix of another name
        {"scroll u ",             ": scroll-next-up", scroll_next_up, 0},
        {"e \r",                  ": e",              nullptr,        0}, // "erase-..." among "e" names
        {" \r",                   ":",                nullptr,        0},
        {"yank ",                 ": yank",           yank,           0},
        {"abc\x7f\x7f\x7fyank\r", ": yank",           yank,           0},
        {"foo\x15yank\r",         ": yank",           yank,           0},
        {"\x01\x7f\x7fyank\r",    ": yank",           yank,           0},
        {"\r",                    ":",                nullptr,        0},
        {"bogus\r",               ": bogus",          nullptr,        0},
    };
    // Space completes as far as every matching name agrees: "exe" reaches "execute-" and stops, so
    // Return finds no command, while "exe b" is unique and ends the prompt at once. A prefix that
    // matches nothing rings the bell; DEL erases one character and ^U the whole name.
    for (const auto& c : cases) {
        const int bells = terminal.screen().bells();
        EXPECT_EQ(name_from_keys(c.keys), c.command) << testing::PrintToString(c.keys);
        EXPECT_EQ(message_row(), c.shown) << testing::PrintToString(c.keys);
        EXPECT_EQ(terminal.screen().bells() - bells, c.bells) << testing::PrintToString(c.keys);
        // The editor's cursor column has to match the terminal's after each prompt.
        EXPECT_EQ(term_cursor->col, terminal.screen().cursor_col())
            << testing::PrintToString(c.keys);
    }
}

TEST_F(CommandNamePrompt, CharacterTypedWholeRingsTheBellAndIsNoPartOfTheName) {
    const TextKind kind(true);
    // The é is refused with one bell and left out, so the remaining letters still spell yank.
    EXPECT_EQ(name_from_keys("ya\xC3\xA9nk\r"), yank);
    EXPECT_EQ(message_row(), ": yank");
    EXPECT_EQ(terminal.screen().bells(), 1);
}

TEST_F(CommandNamePrompt, ControlGAborts) {
    // Aborting also ends a recording in progress: the position becomes NO_POSITION and the first
    // entry is the end-macro key again, an empty macro.
    editor.macro_record_pos = 3;
    EXPECT_EQ(name_from_keys("ya\x07"), nullptr);
    EXPECT_EQ(message_row(), "[Aborted]");
    EXPECT_EQ(editor.macro_record_pos, NO_POSITION);
    EXPECT_EQ(editor.macro_keys[0], KEY_CX | ')') << "the macro is emptied";
}

TEST_F(CommandNamePrompt, KeepsAtMost255Characters) {
    // At 300 columns even the 255 kept characters and the two-column ": " fit, so the count of x's
    // shows the cap and the cursor ends at 2 + 255 = 257.
    terminal.cols = 300;  // wide enough to show them all
    resize_screen();
    terminal.take_output();
    EXPECT_EQ(name_from_keys(std::string(300, 'x') + "\r"), nullptr);
    const std::string output = terminal.output();
    EXPECT_EQ(std::count(output.begin(), output.end(), 'x'), 255);
    EXPECT_EQ(term_cursor->col, 2 + 255);
}

TEST_F(CommandNamePrompt, EchoStopsBeforeTheLastColumnAndErasesWhereItShows) {
    // 100 x's minus 95 DELs leave five, and "ank" gives "xxxxxank", which is no command; the echo
    // stopped at the screen edge, yet erasing still leaves the shown text and the cursor right.
    EXPECT_EQ(name_from_keys(std::string(100, 'x') + std::string(95, '\x7f') + "ank\r"), nullptr);
    EXPECT_EQ(message_row(), ": xxxxxank");
    EXPECT_EQ(term_cursor->col, terminal.screen().cursor_col());
    // ^U clears the long name at once, so "yank" typed after it is found.
    EXPECT_EQ(name_from_keys(std::string(100, 'x') + "\x15yank\r"), yank);
    EXPECT_EQ(message_row(), ": yank");
}

TEST_F(CommandNamePrompt, RecordsTheNameIntoARecordingMacro) {
    editor.macro_record_pos = 1;
    // The completed name and its 0 are recorded, not the keys typed: from entry 1, y a n k 0 fill
    // entries 1 to 5 and the position moves to 6.
    EXPECT_EQ(name_from_keys("y "), yank);
    EXPECT_EQ(editor.macro_record_pos, 6);
    const int recorded[] = {'y', 'a', 'n', 'k', 0};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(editor.macro_keys[1 + i], recorded[i]) << i;
}

TEST_F(CommandNamePrompt, NameThatDoesNotFitTheMacroAbortsTheRecording) {
    // A reply may end no later than MACRO_REPLY_LIMIT, 252, so that the end-macro key still fits;
    // a reply that would go past it aborts the recording.
    editor.macro_record_pos = 249;  // "yank" and its 0 would end at entry 253
    EXPECT_EQ(name_from_keys("yank\r"), nullptr);
    EXPECT_EQ(message_row(), "[Aborted]");
    EXPECT_EQ(editor.macro_record_pos, NO_POSITION);
    editor.macro_record_pos = 248;
    EXPECT_EQ(name_from_keys("yank\r"), yank) << "ending at entry 252 fits";
}

TEST_F(CommandNamePrompt, PlayingMacroGivesTheNameWithoutThePrompt) {
    const int entries[] = {'y', 'a', 'n', 'k', 0, 'n', 'o', 'p', 'e', 0};
    for (int i = 0; i < 10; ++i) editor.macro_keys[static_cast<std::size_t>(i)] = entries[i];
    // Playing reads the name up to its 0 and moves past it: "yank" leaves the position at 5, then
    // "nope" names no command and leaves it at 10.
    editor.macro_play_pos = 0;
    terminal.take_output();
    EXPECT_EQ(read_command_name(), yank);
    EXPECT_EQ(editor.macro_play_pos, 5);
    EXPECT_EQ(read_command_name(), nullptr);
    EXPECT_EQ(editor.macro_play_pos, 10);
    EXPECT_EQ(terminal.output(), "") << "nothing is shown";
}

TEST_F(CommandNamePrompt, PlayingMacroWithoutAnEndStopsAtTheLastEntry) {
    editor.macro_keys.fill('y');
    editor.macro_play_pos = 0;
    // With no 0 anywhere in the macro, the read stops at MACRO_SIZE and yields no command.
    EXPECT_EQ(read_command_name(), nullptr);
    EXPECT_EQ(editor.macro_play_pos, MACRO_SIZE);
}

class BindingCommands : public EditorTest {
protected:
    // Runs `line` as one command line: a command name, then its arguments.
    int run(const char* line) { return run_command_line(line); }
    std::string message_row() { return terminal.screen().row(24); }
};

TEST_F(BindingCommands, DescribeKeyNamesTheBoundCommand) {
    const struct {
        std::string keys;
        const char* shown;
    } cases[] = {
        {"\x18\x06"s, ": describe-key ^X^F find-file"  },
        {"\x07"s,     ": describe-key ^G [Bad binding]"},
        {"\x18q"s,    ": describe-key ^XQ Not Bound"   },
        {"\x1b "s,    ": describe-key M-  set-mark"    },
    };
    // ^G reads as a key but shows "[Bad binding]"; ^XQ has no binding; the name of M-space ends in
    // a space, hence two spaces before set-mark.
    for (const auto& c : cases) {
        terminal.add_keys(c.keys);
        EXPECT_EQ(describe_key(FALSE, 1), TRUE);
        EXPECT_EQ(message_row(), c.shown);
        EXPECT_EQ(term_cursor->col, terminal.screen().cursor_col());
    }
}

TEST_F(BindingCommands, ControlCharacterOfAKeyNameIsShownNotSent) {
    // The ^A byte on the command line shows as a caret and a letter on the message line.
    EXPECT_EQ(run("describe-key \x01"), TRUE);
    EXPECT_EQ(message_row(), ": describe-key ^A Not Bound");
}

TEST_F(BindingCommands, BindReplacesOrAddsAndUnbindMovesTheLastBindingIntoTheHole) {
    const int defaults = binding_count();
    // Rebinding a bound key keeps the count; a new key takes the first free slot, index
    // `defaults`.
    EXPECT_EQ(run("bind-to-key yank ^F"), TRUE);
    EXPECT_EQ(find_binding(KEY_CONTROL | 'F'), yank);
    EXPECT_EQ(binding_count(), defaults) << "a bound key keeps its slot";
    EXPECT_EQ(run("bind-to-key \"yank\" ^XQ"), TRUE);
    EXPECT_EQ(binding_count(), defaults + 1);
    EXPECT_EQ(key_table->slots[static_cast<std::size_t>(defaults)].code, KEY_CX | 'Q');

    const KeyBinding last = key_table->slots[static_cast<std::size_t>(defaults)];
    // Unbinding FN^C, held in slot 0, moves the last binding into that slot and shortens the table
    // by one.
    EXPECT_EQ(run("unbind-key FN^C"), TRUE);
    EXPECT_EQ(binding_count(), defaults);
    EXPECT_EQ(key_table->slots[0].code, last.code);
    EXPECT_EQ(key_table->slots[0].command, last.command);
    EXPECT_EQ(find_binding(KEY_SPECIAL | KEY_CONTROL | 'C'), nullptr);

    // A key that is not bound, or an unknown command name, is refused with a message.
    EXPECT_EQ(run("unbind-key FN^C"), FALSE);
    EXPECT_EQ(message_row(), "[Key not bound]");
    EXPECT_EQ(run("bind-to-key no-such-thing ^F"), FALSE);
    EXPECT_EQ(message_row(), "[No such function]");
}

TEST_F(BindingCommands, CharacterTypedWholeIsBoundAndDescribedLikeAnyKey) {
    const TextKind kind(true);
    set_buffer_lines({"one two"});
    EXPECT_EQ(run("bind-to-key next-word \xC3\xA9"), TRUE);
    EXPECT_EQ(find_binding(WHOLE_CHAR | 0xE9), next_word);
    terminal.add_keys("\xC3\xA9"s);
    // The two bytes are read as one key bound to next-word, which moves dot from 0 to 4, the start
    // of "two".
    main_loop_pass();
    EXPECT_EQ(line_text(nth_line(0)), "one two") << "the bound key runs its command";
    EXPECT_EQ(editor.current_window->dot.offset, 4);

    terminal.add_keys("\xC3\xA9"s);
    EXPECT_EQ(describe_key(FALSE, 1), TRUE);
    EXPECT_TRUE(message_row().starts_with(": describe-key ")) << message_row();
    EXPECT_TRUE(message_row().ends_with(" next-word")) << message_row();

    EXPECT_EQ(run("unbind-key \xC3\xA9"), TRUE);
    terminal.add_keys("\xC3\xA9"s);
    main_loop_pass();
    // Once unbound, é is inserted at dot, offset 4.
    EXPECT_EQ(line_text(nth_line(0)), "one \xC3\xA9two") << "unbound, it types itself again";
}

TEST_F(BindingCommands, FullTableRefusesOnlyNewKeys) {
    // Lower-case meta keys: no default binding has one.
    for (char k = 'a'; k <= 'o'; ++k) {
        // Fifteen keys, M-a to M-o, bring the table to KEY_TABLE_SIZE - 1 = 122 bindings, so 107
        // are bound by default; the last slot holds a terminator with no command.
        ASSERT_EQ(run(("bind-to-key yank M-" + std::string(1, k)).c_str()), TRUE) << k;
    }
    ASSERT_EQ(binding_count(), KEY_TABLE_SIZE - 1);
    // Once the table is full a new key is refused, while a key already bound is rebound in its
    // slot.
    EXPECT_EQ(run("bind-to-key yank M-z"), FALSE);
    EXPECT_EQ(message_row(), "Binding table FULL!");
    EXPECT_EQ(find_binding(KEY_META | 'z'), nullptr);
    EXPECT_EQ(key_table->slots.back().command, nullptr) << "the terminator stays";

    EXPECT_EQ(run("bind-to-key open-line M-a"), TRUE) << "a bound key is rebound when full";
    EXPECT_EQ(find_binding(KEY_META | 'a'), open_line);

    // Unbinding ^T frees a slot, so M-z now fits.
    EXPECT_EQ(run("unbind-key ^T"), TRUE);
    EXPECT_EQ(run("bind-to-key yank M-z"), TRUE);
    EXPECT_EQ(find_binding(KEY_META | 'z'), yank);
}

TEST_F(BindingCommands, ExecuteNamedCommandPassesItsArgument) {
    set_buffer_lines({"abcdef"});
    terminal.add_keys("forward-character\r");
    // With the flag TRUE, the typed argument 4 reaches forward-character, which moves dot from 0
    // to 4.
    EXPECT_EQ(execute_named_command(TRUE, 4), TRUE);
    EXPECT_EQ(editor.current_window->dot.offset, 4);
    terminal.add_keys("nothing\r");
    // An unknown name runs nothing and says so.
    EXPECT_EQ(execute_named_command(FALSE, 1), FALSE);
    EXPECT_EQ(message_row(), "[No such function]");
}

}  // namespace
}  // namespace pelmo::test
