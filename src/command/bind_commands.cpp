// Key names, the prompts for a key and for a command name, and the commands that show and
// change the binding table, run a command by name and show the help file.
#include "command/bind_commands.hpp"

#include <cstring>
#include <iterator>
#include <string>

#include "buffers/buffer.hpp"
#include "buffers/window.hpp"
#include "command/command_lines.hpp"
#include "command/keys.hpp"
#include "command/macro.hpp"
#include "command/main_loop.hpp"
#include "display/message.hpp"
#include "display/screen.hpp"
#include "display/terminal.hpp"
#include "files/buffer_journal.hpp"
#include "files/file_commands.hpp"
#include "text/characters.hpp"
#include "text/history.hpp"
#include "text/line.hpp"

namespace pelmo {

namespace {

constexpr int NAME_REPLY_SIZE = 256;  // 255 typed characters and the terminating 0
constexpr int COMMAND_LINE_SIZE = sizeof editor.pending_command_line;
constexpr std::size_t KEY_COLUMN = 30;  // where the listing shows key names
constexpr const char* HELP_FILE_NAME = "pelmo.hlp";

/// Echoes a key's name; a key name read from a command line may hold a control character.
void echo_key_name(int code) {
    char name[KEY_NAME_SIZE];
    format_key_name(code, name);
    echo_text(name);
}

/// The key of a character of several bytes in UTF-8 text, typed after the prefixes `flags`, of
/// which only M- and ^X count (no extended key sends one, and none is a control key); 0 for any
/// other text.
int whole_char_key(const char* name, int flags) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(name);
    if (bytes[0] < 0x80 || !utf8_text()) return 0;
    const Utf8Char ch = decode_utf8(bytes, static_cast<int>(std::strlen(name)));
    if (!ch.valid) return 0;
    return with_flags(WHOLE_CHAR | static_cast<int>(ch.code), flags & (KEY_META | KEY_CX));
}

/// The code of a key name as a command line writes it. The prefixes are taken in the order
/// M-, FN, ^X, ^; the character after them is kept as written and anything behind it ignored.
int parse_key_name(const char* name) {
    int code = 0;
    if (std::strncmp(name, "M-", 2) == 0) {
        code |= KEY_META;
        name += 2;
    }
    if (std::strncmp(name, "FN", 2) == 0) {
        code |= KEY_SPECIAL;
        name += 2;
    }
    if (std::strncmp(name, "^X", 2) == 0) {
        code |= KEY_CX;
        name += 2;
    }
    if (name[0] == '^' && name[1] != '\0') {
        code |= KEY_CONTROL;
        ++name;
    }
    if (const int key = whole_char_key(name, code)) return key;
    return code | static_cast<unsigned char>(name[0]);
}

/// Records the finished name into a recording macro; false, after aborting the recording,
/// when it does not fit.
bool record_name(const char* text, int count) {
    if (record_macro_reply(text, count)) return true;
    abort_command(FALSE, 0);
    term().flush();
    return false;
}

bool begins_with(const CommandEntry& entry, const char* text, int count) {
    return std::strncmp(entry.name, text, static_cast<std::size_t>(count)) == 0;
}

/// What a space typed at the command-name prompt did.
struct Completion {
    bool finished = false;  // the prompt is over, with `command` as its result
    Command command = nullptr;
};

/// Completes the typed text as far as the names that begin with it agree; a text that only one
/// name begins with is completed to it and ends the prompt at once.
Completion complete_name(char* text, int& count) {
    const std::size_t size = std::size(COMMAND_TABLE);
    std::size_t first = 0;
    while (first < size && !begins_with(COMMAND_TABLE[first], text, count)) ++first;
    if (first == size) {
        term().beep();
        return {};
    }
    // The names that share a beginning stand together in the table.
    std::size_t last = first;
    while (last + 1 < size && begins_with(COMMAND_TABLE[last + 1], text, count)) ++last;
    const char* name = COMMAND_TABLE[first].name;
    if (last == first) {
        for (; name[count] != '\0'; ++count) {
            text[count] = name[count];
            echo_char(name[count]);
        }
        if (!record_name(text, count)) return {true, nullptr};
        return {true, COMMAND_TABLE[first].command};
    }
    for (; name[count] != '\0'; ++count) {
        for (std::size_t i = first + 1; i <= last; ++i) {
            if (COMMAND_TABLE[i].name[count] != name[count]) return {};
        }
        text[count] = name[count];
        echo_char(name[count]);
    }
    return {};
}

Command read_command_name_from_keyboard() {
    char text[NAME_REPLY_SIZE];
    int count = 0;
    for (;;) {
        term().flush();
        const int ch = term().get_char();
        if (ch == SESSION_ENDED) return nullptr;
        if (ch == 13) {
            text[count] = '\0';
            if (!record_name(text, count)) return nullptr;
            return find_command(text);
        }
        if (ch == 7) {
            echo_char(ch);
            abort_command(FALSE, 0);
            term().flush();
            return nullptr;
        }
        if (ch == 127 || ch == 8) {
            if (count > 0) unecho_char(static_cast<unsigned char>(text[--count]));
        } else if (ch == 21) {
            while (count > 0) unecho_char(static_cast<unsigned char>(text[--count]));
        } else if (ch == ' ') {
            const Completion completion = complete_name(text, count);
            if (completion.finished) {
                term().flush();
                return completion.command;
            }
        } else if (is_whole_char(ch)) {
            term().beep();  // no command's name has one
        } else if (ch > 32 && count < NAME_REPLY_SIZE - 1) {
            text[count++] = static_cast<char>(ch);
            echo_char(ch);
        }
    }
}

/// Points the current window at the buffer from its start, as the buffer it shows now.
void show_in_current_window(Buffer* bp) {
    Window* wp = editor.current_window;
    leave_buffer(wp);
    bp->modes = 0;
    ++bp->window_count;
    wp->buffer = bp;
    wp->top_line = bp->header;
    wp->dot = bp->dot;
    wp->mark = {};
    wp->redraw |= REDRAW_FORCE | REDRAW_HARD;
    editor.current_buffer = bp;
}

int insert_listing_line(const std::string& text) {
    const int status = insert_text(reinterpret_cast<const unsigned char*>(text.data()),
                                   static_cast<int>(text.size()));
    if (status != TRUE) return status;
    return insert_newline();
}

/// The listing's lines for one command: its name and first key, then its other keys under it;
/// its name alone when no key runs it.
int list_command(const CommandEntry& entry) {
    std::string text = entry.name;
    bool listed = false;
    for (const KeyBinding& binding : key_table->slots) {
        if (binding.command == nullptr) break;
        if (binding.command != entry.command) continue;
        char name[KEY_NAME_SIZE];
        format_key_name(binding.code, name);
        text.resize(KEY_COLUMN, ' ');
        text += name;
        const int status = insert_listing_line(text);
        if (status != TRUE) return status;
        text.clear();
        listed = true;
    }
    return listed ? TRUE : insert_listing_line(text);
}

}  // namespace

void format_key_name(int code, char* out) {
    char* p = out;
    auto put = [&p](const char* text) {
        while (*text != '\0') *p++ = *text++;
    };
    if (has_flag(code, KEY_META)) put("M-");
    if (has_flag(code, KEY_CX)) put("^X");
    if (has_flag(code, KEY_SPECIAL)) put("FN");
    if (has_flag(code, KEY_CONTROL)) put("^");
    if (is_whole_char(code)) {
        p += encode_utf8(whole_char_code(code), reinterpret_cast<unsigned char*>(p));
    } else {
        *p++ = static_cast<char>(code & 0xFF);
    }
    *p = '\0';
}

int read_binding_key() {
    if (editor.command_line_mode) {
        char token[COMMAND_LINE_SIZE];
        next_token(token, COMMAND_LINE_SIZE);
        return parse_key_name(token);
    }
    term().flush();
    const int key = read_key();
    if (key == (KEY_CONTROL | 'X')) return with_flags(read_key_after_prefix(), KEY_CX);
    return key;
}

Command read_command_name() {
    char name[NAME_REPLY_SIZE];
    if (editor.macro_play_pos != NO_POSITION) {
        play_macro_reply(name, NAME_REPLY_SIZE);
        return find_command(name);
    }
    if (editor.command_line_mode) {
        next_token(name, NAME_REPLY_SIZE);
        return find_command(name);
    }
    return read_command_name_from_keyboard();
}

int describe_key(int, int) {
    write_message(": describe-key ");
    const int key = read_binding_key();
    echo_key_name(key);
    echo_char(' ');
    const Command command = find_binding(key);
    if (command == nullptr) {
        echo_text("Not Bound");
    } else if (const char* name = command_name(command)) {
        echo_text(name);
    } else {
        echo_text("[Bad binding]");
    }
    term().flush();
    return TRUE;
}

int bind_to_key(int, int) {
    write_message(": bind-to-key ");
    const Command command = read_command_name();
    if (command == nullptr) {
        write_message("[No such function]");
        return FALSE;
    }
    echo_char(' ');
    const int key = read_binding_key();
    echo_key_name(key);
    term().flush();
    const int slot = binding_slot(key);
    if (slot >= 0) {
        key_table->slots[static_cast<std::size_t>(slot)].command = command;
        return TRUE;
    }
    // The slot after the last binding must stay free as the terminator.
    const int end = binding_count();
    if (end + 1 >= KEY_TABLE_SIZE) {
        write_message("Binding table FULL!");
        return FALSE;
    }
    key_table->slots[static_cast<std::size_t>(end)] = KeyBinding{key, command};
    return TRUE;
}

int unbind_key(int, int) {
    write_message(": unbind-key ");
    const int key = read_binding_key();
    echo_key_name(key);
    term().flush();
    const int slot = binding_slot(key);
    if (slot < 0) {
        write_message("[Key not bound]");
        return FALSE;
    }
    // The last binding fills the hole, so the bindings stay without gaps.
    const auto last = static_cast<std::size_t>(binding_count() - 1);
    key_table->slots[static_cast<std::size_t>(slot)] = key_table->slots[last];
    key_table->slots[last] = KeyBinding{};
    return TRUE;
}

int describe_bindings(int, int) {
    if (split_current_window(FALSE, 1) != TRUE) return FALSE;
    Buffer* bp = lookup_buffer("Binding list", true, 0);
    if (bp == nullptr || empty_buffer(bp) != TRUE) {
        write_message("Can not display binding list");
        return FALSE;
    }
    write_message("[Building buffer list]");
    show_in_current_window(bp);
    int status = TRUE;
    for (const CommandEntry& entry : COMMAND_TABLE) {
        status = list_command(entry);
        if (status != TRUE) break;
    }
    bp->modes |= MODE_VIEW;
    // The listing is the buffer's text as if read from a file: nothing of it is journaled.
    mark_text_saved(bp);
    journal_text_is_file(bp);
    editor.current_window->dot = {bp->header->next(), 0};
    mark_mode_lines();
    if (status == TRUE) write_message("");
    return status;
}

int execute_named_command(int f, int n) {
    write_message(": ");
    const Command command = read_command_name();
    if (command == nullptr) {
        write_message("[No such function]");
        return FALSE;
    }
    return command(f, n);
}

int help(int, int) {
    char path[FILE_NAME_SIZE];
    if (!find_on_search_path(HELP_FILE_NAME, path)) {
        write_message("[Help file is not online]");
        return FALSE;
    }
    if (split_current_window(FALSE, 1) != TRUE) return FALSE;
    if (visit_file(path) != TRUE) return FALSE;
    editor.current_window->buffer->modes |= MODE_VIEW;
    mark_mode_lines();
    return TRUE;
}

}  // namespace pelmo
