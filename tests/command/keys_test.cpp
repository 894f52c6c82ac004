#include "command/keys.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "command/bind_commands.hpp"
#include "command/command_lines.hpp"
#include "command/main_loop.hpp"
#include "display/message.hpp"
#include "display/screen.hpp"
#include "edit/motion.hpp"
#include "host/process.hpp"
#include "support/editor_fixture.hpp"
#include "support/text_kind.hpp"

namespace pelmo::test {
namespace {

using namespace std::string_literals;

/// A command key as the main loop composes it: a ^X takes one more key with KEY_CX.
int command_key() {
    const int key = read_key();
    if (key != (KEY_CONTROL | 'X')) return key;
    return with_flags(read_key_after_prefix(), KEY_CX);
}

class KeyInput : public EditorTest {};

TEST_F(KeyInput, BytesDecodeToKeyCodes) {
    const struct {
        std::string bytes;
        int code;
    } cases[] = {
        {"\x01"s,     KEY_CONTROL | 'A'              },
        {"\x08"s,     KEY_CONTROL | 'H'              },
        {"\x09"s,     KEY_CONTROL | 'I'              },
        {"\x0d"s,     KEY_CONTROL | 'M'              },
        {"\x1b\x03"s, KEY_META | KEY_CONTROL | 'C'   },
        {"\x1b "s,    KEY_META | ' '                 },
        {"\x1b\x1b"s, KEY_META | KEY_CONTROL | '['   },
        {"\033f"s,    KEY_META | 'F'                 },
        {"\033F"s,    KEY_META | 'F'                 },
        {"f"s,        'f'                            },
        {"\x18\x06"s, KEY_CX | KEY_CONTROL | 'F'     },
        {"\x18s"s,    KEY_CX | 'S'                   },
        {"\x18S"s,    KEY_CX | 'S'                   },
        {"\0\x48"s,   KEY_SPECIAL | 'H'              },
        {"\0\x84"s,   KEY_SPECIAL | 0x84             },
        {"\0\x03"s,   KEY_SPECIAL | KEY_CONTROL | 'C'},
        {"\x7f"s,     0x7F                           },
        {"\xff"s,     0xFF                           },
    };
    for (const auto& c : cases) {
        terminal.add_keys(c.bytes);
        EXPECT_EQ(command_key(), c.code) << testing::PrintToString(c.bytes);
        EXPECT_EQ(terminal.keys_left(), 0u) << testing::PrintToString(c.bytes);
    }
}

TEST_F(KeyInput, CharacterTypedWholeIsOneKeyThatKeepsItsPrefix) {
    const TextKind kind(true);
    constexpr int E_ACUTE = WHOLE_CHAR | 0xE9;
    // U+0F00 has the bits of every flag of a byte key.
    constexpr int ALL_FLAG_BITS = WHOLE_CHAR | 0xF00;
    const struct {
        std::string bytes;
        int code;
    } cases[] = {
        {"\xC3\xA9"s,               E_ACUTE                   },
        {"\xE0\xBC\x80"s,           ALL_FLAG_BITS             },
        {"\x1b\xC3\xA9"s,           with_flags(E_ACUTE,         KEY_META)},
        {"\x18\xC3\xA9"s,                         with_flags(E_ACUTE,                                     KEY_CX)},
        {"\x1b\xE0\xBC\x80"s,                  with_flags(ALL_FLAG_BITS,        KEY_META)},
        {"\xC3"s,0xC3},
    };
    for (const auto& c : cases) {
        terminal.add_keys(c.bytes);
        const int key = command_key();
        EXPECT_EQ(key, c.code) << testing::PrintToString(c.bytes);
        EXPECT_EQ(terminal.keys_left(), 0u) << testing::PrintToString(c.bytes);
        EXPECT_EQ(is_typed_char(key), c.code == E_ACUTE || c.code == ALL_FLAG_BITS);
        EXPECT_EQ(has_flag(key, KEY_META), (c.bytes[0] == '\x1b'));
        EXPECT_FALSE(has_flag(key, KEY_CONTROL) || has_flag(key, KEY_SPECIAL));
    }
}

TEST_F(KeyInput, ExtendedKeyAfterEscArrivesAsTwoKeys) {
    terminal.add_keys("\x1b\0\x48"s);
    EXPECT_EQ(read_key(), KEY_META | KEY_CONTROL | '@');
    EXPECT_EQ(read_key(), 'H') << "the scan code comes as a plain character";
}

/// The bytes the PC keyboard sends for a key code: the prefixes, then the key.
std::string key_bytes(int code) {
    std::string bytes;
    if ((code & KEY_META) != 0) bytes += '\x1b';
    if ((code & KEY_CX) != 0) bytes += '\x18';
    if ((code & KEY_SPECIAL) != 0) bytes += '\0';
    const int key = code & 0xFF;
    bytes += static_cast<char>((code & KEY_CONTROL) != 0 ? key ^ 0x40 : key);
    return bytes;
}

struct Ended {
    int status;
};

/// Starts nothing, so that the sub-shell can be run.
class NoChild : public ProcessRunner {
public:
    void run(const std::vector<std::string>&) override {}
};

/// What a command left behind: all that one key of the default table can change here.
struct Outcome {
    int status = 0;
    bool ended = false;
    std::vector<std::string> lines;
    std::string kill;
    int modes = 0;
    int fill_column = 0;
    int this_flags = 0;
    std::string output;  // what the command sent, then what the next screen update sent
    std::size_t keys_left = 0;
    bool operator==(const Outcome&) const = default;
};

void PrintTo(const Outcome& o, std::ostream* out) {
    *out << (o.ended ? "ended " : "status ") << o.status << ", lines "
         << testing::PrintToString(o.lines) << ", kill \"" << o.kill << "\", modes " << o.modes
         << ", fill column " << o.fill_column << ", flags " << o.this_flags << ", " << o.keys_left
         << " keys left, output " << testing::PrintToString(o.output);
}

/// Each key of the default table runs on a fresh editor holding the same text, with a ^G
/// ready to cancel any prompt, and so does the command that "describe-key" names for it: the
/// two must leave the same editor behind.
class DefaultBindings : public EditorTest {
protected:
    void SetUp() override {
        EditorTest::SetUp();
        set_process_runner(no_child);
        set_end_process_hook([](int status) { throw Ended{status}; });
    }
    void TearDown() override {
        set_end_process_hook(nullptr);
        set_process_runner(previous_runner);
        reset_editor(terminal);
    }

    /// The name "describe-key" shows for the key, or its whole answer when that is no name.
    std::string described(int code) {
        ScriptTerminal keyboard(key_bytes(code));
        reset_editor(keyboard);
        describe_key(FALSE, 1);
        const std::string shown = keyboard.screen().row(24);
        const std::string name = shown.substr(shown.rfind(' ') + 1);
        return find_command(name.c_str()) != nullptr ? name : shown;
    }

    /// Runs `command` after the keys are typed; it reads what it needs of them and the ^G.
    static Outcome outcome_of(const std::string& keys, const std::function<int()>& command) {
        ScriptTerminal keyboard(keys + "\x07");
        reset_editor(keyboard);
        set_buffer_lines({"alpha beta", "", "  gamma {delta}", "epsilon"});
        // The mark after "alpha", the dot in "gamma": the region spans lines.
        forward_character(TRUE, 6);
        set_mark(FALSE, 1);
        next_line(TRUE, 2);
        erase_message();
        editor.this_flags = 0;
        set_kill_text("killed");
        update_screen();
        keyboard.take_output();
        Outcome outcome;
        try {
            outcome.status = command();
            update_screen();
        } catch (const Ended& end) {
            outcome.status = end.status;
            outcome.ended = true;
        }
        outcome.lines = buffer_lines(editor.current_buffer);
        outcome.kill = kill_text();
        outcome.modes = editor.current_buffer->modes;
        outcome.fill_column = editor.fill_column;
        outcome.this_flags = editor.this_flags;
        outcome.output = keyboard.output();
        outcome.keys_left = keyboard.keys_left();
        return outcome;
    }

    /// The key typed and run as the main loop reads and runs it.
    static Outcome pressed(int code) {
        return outcome_of(key_bytes(code), [] { return execute_key(command_key(), FALSE, 1); });
    }

    /// The command of that name run by itself.
    static Outcome run_by_name(const std::string& name) {
        return outcome_of("", [&name] {
            editor.this_flags = 0;
            return find_command(name.c_str())(FALSE, 1);
        });
    }

    ProcessRunner& previous_runner = process_runner();
    NoChild no_child;
};

TEST_F(DefaultBindings, EveryKeyPressedRunsTheCommandDescribeKeyNames) {
    // Every run below starts a fresh editor, with a fresh table.
    std::vector<int> codes;
    codes.reserve(static_cast<std::size_t>(binding_count()));
    for (int slot = 0; slot < binding_count(); ++slot)
        codes.push_back(key_table->slots[static_cast<std::size_t>(slot)].code);
    std::vector<std::string> unnamed;
    for (const int code : codes) {
        char key_name[KEY_NAME_SIZE];
        format_key_name(code, key_name);
        SCOPED_TRACE(key_name);
        const std::string name = described(code);
        if (find_command(name.c_str()) == nullptr) {
            unnamed.push_back(name);
            continue;
        }
        EXPECT_EQ(pressed(code), run_by_name(name)) << name;
    }
    EXPECT_EQ(unnamed, std::vector<std::string>{": describe-key ^G [Bad binding]"})
        << "only the abort key runs a command without a name";
}

}  // namespace
}  // namespace pelmo::test
