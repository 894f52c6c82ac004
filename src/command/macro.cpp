// Keyboard macros. The main loop records each command key with its argument, the prompts record
// their replies, and playback hands the keys back to the dispatcher while the prompts read their
// replies from the macro instead of the keyboard.
#include "command/macro.hpp"

#include <algorithm>

#include "command/keys.hpp"
#include "command/main_loop.hpp"
#include "display/long_work.hpp"
#include "display/message.hpp"
#include "text/records.hpp"

namespace pelmo {

namespace {

static_assert(END_MACRO_KEY == (KEY_CX | ')') && MACRO_ARGUMENT_MARK == (KEY_CONTROL | 'U'));

int& entry(int index) {
    return editor.macro_keys[static_cast<std::size_t>(index)];
}

bool macro_busy() {
    return editor.macro_record_pos != NO_POSITION || editor.macro_play_pos != NO_POSITION;
}

int not_now() {
    write_message("Not now");
    return FALSE;
}

/// Takes the next entry of the playing macro; false when the macro has no more entries.
bool take_entry(int& value) {
    if (editor.macro_play_pos >= MACRO_SIZE) return false;
    value = entry(editor.macro_play_pos++);
    return true;
}

/// Plays the macro once: TRUE at its end mark, else the first result that is not TRUE.
int play_macro_pass() {
    editor.macro_play_pos = 0;
    for (;;) {
        int key = 0;
        int f = FALSE;
        int n = 1;
        bool whole = take_entry(key);
        if (whole && key == MACRO_ARGUMENT_MARK) {
            f = TRUE;
            whole = take_entry(n) && take_entry(key);
        }
        // Only a macro whose replies did not match its commands runs off its last entry.
        if (!whole) {
            write_message("[Macro has no end]");
            return FALSE;
        }
        if (key == END_MACRO_KEY) return TRUE;
        const int status = execute_key(key, f, n);
        if (status != TRUE) return status;
    }
}

}  // namespace

int play_macro_reply(char* reply, int capacity) {
    int count = 0;
    int& pos = editor.macro_play_pos;
    while (pos < MACRO_SIZE && entry(pos) != 0) {
        const int ch = entry(pos++) & 0xFF;
        if (count < capacity - 1) reply[count++] = static_cast<char>(ch);
    }
    if (pos < MACRO_SIZE) ++pos;
    reply[count] = '\0';
    return count;
}

bool record_macro_key(int key, bool f, int n) {
    if (editor.macro_record_pos == NO_POSITION) return true;
    if (key != END_MACRO_KEY && editor.macro_record_pos > MACRO_KEY_LIMIT) {
        abort_command(FALSE, 0);
        return false;
    }
    if (f) {
        entry(editor.macro_record_pos++) = MACRO_ARGUMENT_MARK;
        entry(editor.macro_record_pos++) = n;
    }
    entry(editor.macro_record_pos++) = key;
    return true;
}

int macro_key_room() {
    return MACRO_KEY_LIMIT + 1 - editor.macro_record_pos;
}

void record_macro_keys(const std::vector<int>& keys) {
    if (editor.macro_record_pos == NO_POSITION) return;
    const bool fits = static_cast<int>(keys.size()) <= macro_key_room();
    if (!fits || std::find(keys.begin(), keys.end(), 0) != keys.end()) {
        abort_command(FALSE, 0);
        return;
    }
    for (const int key : keys) entry(editor.macro_record_pos++) = key;
}

void empty_macro() {
    entry(0) = END_MACRO_KEY;
    editor.macro_record_pos = NO_POSITION;
}

bool record_macro_reply(const char* reply, int count) {
    if (editor.macro_record_pos == NO_POSITION) return true;
    if (editor.macro_record_pos + count > MACRO_REPLY_LIMIT) return false;
    for (int i = 0; i < count; ++i)
        entry(editor.macro_record_pos++) = static_cast<unsigned char>(reply[i]);
    entry(editor.macro_record_pos++) = 0;
    return true;
}

int begin_macro(int, int) {
    if (macro_busy()) return not_now();
    write_message("[Start macro]");
    editor.macro_record_pos = 0;
    return TRUE;
}

int end_macro(int, int) {
    if (editor.macro_record_pos == NO_POSITION) return not_now();
    write_message("[End macro]");
    editor.macro_record_pos = NO_POSITION;
    return TRUE;
}

int execute_macro(int, int n) {
    if (macro_busy()) return not_now();
    // A macro that is only its end mark does nothing however often it is played.
    if (entry(0) == END_MACRO_KEY) return TRUE;
    LongWork work("Playing macro", "times", n);
    int status = TRUE;
    for (int done = 0; done < n && status == TRUE; ++done) {
        if (!work.go_on(done)) return ABORT;
        status = play_macro_pass();
        editor.macro_play_pos = NO_POSITION;
    }
    return status;
}

}  // namespace pelmo
