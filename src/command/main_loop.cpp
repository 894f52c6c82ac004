#include "command/main_loop.hpp"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "buffers/buffer.hpp"
#include "buffers/window.hpp"
#include "command/command_lines.hpp"
#include "command/keys.hpp"
#include "command/macro.hpp"
#include "display/message.hpp"
#include "display/screen.hpp"
#include "display/terminal.hpp"
#include "edit/insert_delete.hpp"
#include "edit/words.hpp"
#include "files/buffer_journal.hpp"
#include "files/emergency_save.hpp"
#include "files/file_commands.hpp"
#include "files/file_io.hpp"
#include "files/recovery.hpp"
#include "text/alloc_fault.hpp"
#include "text/characters.hpp"
#include "text/kill.hpp"
#include "text/line.hpp"
#include "text/line_arena.hpp"
#include "text/line_index.hpp"
#include "text/records.hpp"
#include "text/session_state.hpp"

namespace pelmo {

namespace {

constexpr int UNIVERSAL_ARGUMENT = MACRO_ARGUMENT_MARK;
// Pasted text: the terminal sends these two as extended keys around the pasted bytes.
constexpr int PASTE_BEGIN_KEY = KEY_SPECIAL | 200;
constexpr int PASTE_END_CODE = 201;
// More than this many recorded entries leaves no room for a key with its argument and the
// end-macro key.

EndProcessHook end_process_hook = nullptr;

bool is_digit(int key) {
    return key >= '0' && key <= '9';
}

int times_four(int n) {
    return n > INT_MAX / 4 ? INT_MAX : n * 4;
}

struct Argument {
    int f = FALSE;
    int n = 1;
};

/// ESC digits: the first digit or '-' came with ESC, the rest are typed plainly.
int read_meta_digits(int key, Argument& arg) {
    arg.f = TRUE;
    arg.n = 0;
    int sign = 1;
    key &= ~KEY_META;
    while (is_digit(key) || key == '-') {
        if (key == '-') {
            if (sign == -1 || arg.n != 0) break;
            sign = -1;
        } else {
            arg.n = add_digit(arg.n, key - '0');
        }
        if (arg.n == 0 && sign == -1) {
            write_message("Arg:");
        } else {
            write_message("Arg: %d", arg.n * sign);
        }
        key = read_key();
    }
    arg.n *= sign;
    return key;
}

/// ^U: 4, times 4 for each further ^U, or the digits typed after it, or a '-' for negative.
int read_universal_argument(Argument& arg) {
    arg.f = TRUE;
    arg.n = 4;
    int phase = 0;
    write_message("Arg: 4");
    int key = 0;
    for (;;) {
        key = read_key();
        if (key == UNIVERSAL_ARGUMENT) {
            arg.n = times_four(arg.n);
        } else if (key == '-') {
            if (phase != 0) break;
            arg.n = 0;
            phase = -1;
        } else if (is_digit(key)) {
            if (phase == 0) {
                arg.n = 0;
                phase = 1;
            }
            arg.n = add_digit(arg.n, key - '0');
        } else {
            break;
        }
        write_message("Arg: %d", phase >= 0 ? arg.n : arg.n != 0 ? -arg.n : -1);
    }
    if (phase == -1) {
        if (arg.n == 0) arg.n = 1;
        arg.n = -arg.n;
    }
    return key;
}

/// Without memory for the screen the editor cannot go on; the terminal is given back.
[[noreturn]] void end_for_want_of_memory() {
    term().close();
    end_process(1);
}

/// Follows a change of the terminal's size, between commands and while the loop waits for a
/// command's key; a prompt waiting for its reply leaves it for after the command.
void follow_terminal_size() {
    if (!term().take_resize()) return;
    fit_windows(term().rows);
    if (!resize_screen()) end_for_want_of_memory();
    update_screen();
}

bool is_printable(int code) {
    return (code >= 32 && code <= 126) || (code >= 160 && code <= 254);
}

/// Whether a key with no command bound to it types itself.
bool types_itself(int key) {
    return is_printable(key) || is_typed_char(key);
}

/// Reads the paste's next bytes into `piece`, about PASTE_PIECE of them; a NUL byte comes
/// doubled, and a character whole. False once the paste has ended; the piece then holds what
/// came before its end.
bool read_paste_piece(std::string& piece) {
    piece.clear();
    while (piece.size() < PASTE_PIECE) {
        int c = term().get_char();
        if (c == 0 && (c = term().get_char()) == PASTE_END_CODE) return false;
        if (c == SESSION_ENDED) return false;
        if (is_whole_char(c)) {
            unsigned char bytes[4];
            piece.append(reinterpret_cast<const char*>(bytes),
                         static_cast<std::size_t>(encode_utf8(whole_char_code(c), bytes)));
        } else {
            piece.push_back(static_cast<char>(c));
        }
    }
    return true;
}

/// Whether the byte at `i` of a piece is the LF of a CR LF pair, whose CR came before it in
/// the piece or, with `after_cr`, ended the piece before.
bool is_lf_after_cr(std::string_view piece, std::size_t i, bool after_cr) {
    return piece[i] == '\n' && (i > 0 ? piece[i - 1] == '\r' : after_cr);
}

/// The key that inserts character `ch` when typed, or 0 when none does.
int inserting_key(const Utf8Char& ch) {
    if (ch.length > 1) return WHOLE_CHAR | static_cast<int>(ch.code);
    if (ch.code == '\t') return KEY_CONTROL | 'I';
    if (ch.code == '\r' || ch.code == '\n') return KEY_CONTROL | 'M';
    return is_printable(static_cast<int>(ch.code)) ? static_cast<int>(ch.code) : 0;
}

/// Records a piece of a paste into the macro being defined as the keys that insert it (a CR LF
/// pair as one Return). When some byte has no such key, or the keys do not fit, the recording
/// is aborted instead; the paste itself is still inserted, since it is the user's text.
void record_paste(std::string_view piece, bool after_cr) {
    if (editor.macro_record_pos == NO_POSITION) return;
    // Only as many keys as could fit are gathered: more than that aborts the recording anyway.
    const int room = macro_key_room();
    const auto* bytes = reinterpret_cast<const unsigned char*>(piece.data());
    const auto size = static_cast<int>(piece.size());
    std::vector<int> keys;
    for (int i = 0; i < size && static_cast<int>(keys.size()) <= room;) {
        const Utf8Char ch = char_at(bytes, size, i);
        if (!is_lf_after_cr(piece, static_cast<std::size_t>(i), after_cr)) {
            keys.push_back(inserting_key(ch));
        }
        i += ch.length;
    }
    record_macro_keys(keys);
}

/// Inserts a piece of a paste exactly: each line with one insertion, a line end (CR, LF, or
/// CR LF) as a line break, every other byte as itself; no word wrap, indentation or key binding
/// applies.
int insert_paste(std::string_view piece, bool after_cr) {
    std::size_t start = 0;
    for (std::size_t i = 0; i <= piece.size(); ++i) {
        const bool line_end = i < piece.size() && (piece[i] == '\r' || piece[i] == '\n');
        if (i < piece.size() && !line_end) continue;
        const auto* bytes = reinterpret_cast<const unsigned char*>(piece.data() + start);
        if (i > start && insert_text(bytes, static_cast<int>(i - start)) != TRUE) return FALSE;
        if (!line_end) break;
        if (!is_lf_after_cr(piece, i, after_cr) && insert_newline() != TRUE) return FALSE;
        start = i + 1;
    }
    return TRUE;
}

/// The buffer a later command-line file is read into when it is first shown.
Buffer* note_later_file(const char* file_name, const char* buffer_name) {
    Buffer* bp = lookup_buffer(buffer_name, true, 0);
    if (bp == nullptr) return nullptr;
    copy_text(bp->file_name, FILE_NAME_SIZE, file_name);
    bp->active = false;
    return bp;
}

void read_command_line_files(int argc, char** argv) {
    bool view = false;
    bool first_file = true;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (arg[0] == '-') {
            if (arg[1] == 'e' || arg[1] == 'E') view = false;
            if (arg[1] == 'v' || arg[1] == 'V') view = true;
            continue;
        }
        // A name longer than a file name may be would have to be cut, and saving would then
        // write a different file.
        if (std::strlen(arg) >= static_cast<std::size_t>(FILE_NAME_SIZE)) {
            write_message("[File name too long]");
            continue;
        }
        char buffer_name[BUFFER_NAME_SIZE];
        buffer_name_from_path(buffer_name, arg);
        Buffer* bp = nullptr;
        if (first_file) {
            bp = editor.current_buffer;
            // The first buffer takes the file's buffer name unless another buffer has it.
            Buffer* other = nullptr;
            for (Buffer* b = editor.buffer_list; b != nullptr; b = b->next) {
                if (b != bp && std::strcmp(b->name, buffer_name) == 0) other = b;
            }
            if (other == nullptr) copy_text(bp->name, BUFFER_NAME_SIZE, buffer_name);
            load_buffer_file(arg);
            first_file = false;
        } else {
            bp = note_later_file(arg, buffer_name);
            if (bp == nullptr) continue;
        }
        if (view) bp->modes |= MODE_VIEW;
    }
}

}  // namespace

void main_loop_pass() {
    // Only the first key of a command can begin a paste; keys read by a command or after a
    // prefix are typed keys, and a paste there types its text.
    term().paste_keys = true;
    follow_terminal_size();
    update_screen();
    // The wait for the next key is the wait for the journals' moment of rest.
    if (journals_unsynced() && !term().key_within(JOURNAL_SYNC_DELAY_MS)) sync_journals();
    term().on_resize = follow_terminal_size;
    int key = read_key();
    term().on_resize = nullptr;
    const bool pasting = key == PASTE_BEGIN_KEY;
    // The bytes of a paste are its text; any other key is a command's, and so are the keys the
    // command reads.
    term().paste_keys = pasting;
    if (editor.message_present) {
        erase_message();
        update_screen();
        if (key == ' ') return;
    }
    const bool after_typing = editor.last_command_typed;
    ++editor.undo_serial;
    editor.typing_run = editor.last_command_typed = false;
    if (pasting) {
        take_paste();
        return;
    }
    Argument arg;
    if (!is_whole_char(key) && (key & KEY_META) != 0) {
        const int plain = key & ~KEY_META;
        if (is_digit(plain) || plain == '-') key = read_meta_digits(key, arg);
    }
    if (key == UNIVERSAL_ARGUMENT) key = read_universal_argument(arg);
    if (key == (KEY_CONTROL | 'X')) key = with_flags(read_key_after_prefix(), KEY_CX);
    if (!record_macro_key(key, arg.f, arg.n)) return;
    // Typed characters that follow one another are one undo step, as a typed word or phrase.
    const bool typing = types_itself(key) && find_binding(key) == nullptr;
    editor.typing_run = typing && after_typing;
    editor.last_command_typed = typing;
    execute_key(key, arg.f, arg.n);
}

int add_digit(int n, int digit) {
    if (n > (INT_MAX - digit) / 10) return INT_MAX;
    return n * 10 + digit;
}

void editor_main(int argc, char** argv) {
    init_editor("main");
    enable_journals(true);
    if (!open_screen()) end_for_want_of_memory();
    run_startup_file();
    update_screen();
    read_command_line_files(argc, argv);
    recover_named_at_start();
    report_skipped_startup_file();
    editor.last_flags = 0;
    for (;;) main_loop_pass();
}

void init_editor(const char* name) {
    set_text_reporter(show_text_report);
    set_emergency_save_hooks({emergency_save_begun, try_emergency_save});
    Buffer* first = lookup_buffer(name, true, 0);
    Buffer* list = lookup_buffer("[List]", true, BUF_INTERNAL);
    auto* wp = new_record<Window>(AllocationSite::WINDOW);
    if (first == nullptr || list == nullptr || wp == nullptr) end_process(1);
    editor.list_buffer = list;
    editor.current_buffer = first;
    first->window_count = 1;
    wp->buffer = first;
    wp->top_line = first->header;
    wp->dot.line = first->header;
    wp->rows = term().rows - 1;
    wp->redraw = REDRAW_HARD | REDRAW_MODE;
    editor.window_list = wp;
    editor.current_window = wp;
}

int execute_key(int code, int f, int n) {
    // Between two commands, typed or played from a macro, every buffer is whole.
    act_on_hangup();
    if (Command command = find_binding(code)) {
        editor.this_flags = 0;
        const int status = command(f, n);
        editor.last_flags = editor.this_flags;
        return status;
    }
    const Buffer* bp = editor.current_buffer;
    if (code == ' ' && (bp->modes & MODE_WRAP) != 0 && editor.fill_column > 0 && n >= 0 &&
        current_column() > editor.fill_column && (bp->modes & MODE_VIEW) == 0) {
        wrap_line();
    }
    if (types_itself(code)) {
        if (n <= 0) {
            editor.last_flags = 0;
            return n < 0 ? FALSE : TRUE;
        }
        editor.this_flags = 0;
        const int status = code == '}' && (bp->modes & MODE_CMODE) != 0
                               ? insert_closing_brace(n, '}')
                               : insert_typed_char(n, code);
        editor.last_flags = editor.this_flags;
        return status;
    }
    write_message("\a[Key not bound]");
    editor.last_flags = 0;
    return FALSE;
}

int abort_command(int, int) {
    term().beep();
    if (editor.macro_record_pos != NO_POSITION) empty_macro();
    write_message("[Aborted]");
    return ABORT;
}

void take_paste() {
    int status = in_view_mode() ? refuse_in_view() : TRUE;
    bool after_cr = false;
    std::string piece;
    piece.reserve(PASTE_PIECE);
    for (bool more = true; more;) {
        more = read_paste_piece(piece);
        record_paste(piece, after_cr);
        if (status == TRUE) status = insert_paste(piece, after_cr);
        if (!piece.empty()) after_cr = piece.back() == '\r';
    }
    term().paste_keys = false;
}

int quick_exit(int f, int n) {
    Buffer* shown = editor.current_window->buffer;
    for (Buffer* bp = editor.buffer_list; bp != nullptr; bp = bp->next) {
        if ((bp->flags & BUF_CHANGED) == 0 || (bp->flags & BUF_INTERNAL) != 0) continue;
        // Each buffer is shown while it is saved: a save may ask about it.
        switch_buffer(bp);
        write_message("[Saving %s]", bp->file_name);
        save_file(f, n);
    }
    if (editor.current_buffer != shown) switch_buffer(shown);
    return exit_pelmo(f, n);
}

int exit_pelmo(int f, int) {
    if (!f && any_buffer_changed()) {
        const int answer = ask_yes_no("Modified buffers exist. Leave anyway");
        if (answer != TRUE) {
            write_message("");
            return answer;
        }
    }
    // Left on purpose: the changes are not to be recovered.
    remove_all_journals();
    close_screen();
    end_process(0);
}

void set_end_process_hook(EndProcessHook hook) {
    end_process_hook = hook;
}

void end_process(int status) {
    if (end_process_hook != nullptr) end_process_hook(status);
    std::exit(status);
}

void release_editor() {
    file_discard();
    for (Window* wp = editor.window_list; wp != nullptr;) {
        Window* next = wp->next;
        delete wp;
        wp = next;
    }
    for (Buffer* bp = editor.buffer_list; bp != nullptr;) {
        Buffer* next = bp->next;
        delete bp;
        bp = next;
    }
    // Every line goes with the line store, unlinked ones left by an interrupted command too.
    arena_reset();
    index_reset();
    reset_journals();
    reset_recovery();
    reset_session_state();
    editor = EditorState{};
}

}  // namespace pelmo
