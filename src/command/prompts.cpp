#include "command/prompts.hpp"

#include "command/command_lines.hpp"
#include "command/macro.hpp"
#include "command/main_loop.hpp"
#include "display/message.hpp"
#include "display/terminal.hpp"
#include "text/records.hpp"

namespace pelmo {

int prompt_reply(const char* prompt, char* reply, int capacity) {
    return read_reply(prompt, reply, capacity, '\n');
}

int read_reply(const char* prompt, char* reply, int capacity, int terminator) {
    if (editor.macro_play_pos != NO_POSITION) {
        return play_macro_reply(reply, capacity) != 0 ? TRUE : FALSE;
    }
    if (editor.command_line_mode) return next_token(reply, capacity);
    int length = 0;
    int status = read_keyboard_reply(prompt, reply, capacity, terminator, length);
    // A reply that does not fit into the macro being defined ends its recording, as ^G does.
    if (status != ABORT && !record_macro_reply(reply, length)) status = ABORT;
    if (status == ABORT) {
        abort_command(FALSE, 0);
        term().flush();
    }
    return status;
}

}  // namespace pelmo
