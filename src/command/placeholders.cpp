// Commands whose work lands with a later part of the editor. Each is bound to its key already,
// says so when run, and fails, so that a macro or command file stops at it.
#include "buffers/buffer.hpp"
#include "buffers/window.hpp"
#include "command/bind_commands.hpp"
#include "command/command_lines.hpp"
#include "command/macro.hpp"
#include "display/message.hpp"
#include "edit/insert_delete.hpp"
#include "edit/region.hpp"
#include "edit/words.hpp"
#include "files/file_commands.hpp"
#include "search/replace.hpp"
#include "search/search.hpp"
#include "shell/shell.hpp"
#include "text/line.hpp"

namespace pelmo {

namespace {

int not_yet_available() {
    write_message("[Not yet available]");
    return FALSE;
}

}  // namespace

#define PELMO_PLACEHOLDER(name)     \
    int name(int, int) {            \
        return not_yet_available(); \
    }

PELMO_PLACEHOLDER(sub_shell)
PELMO_PLACEHOLDER(shell_command)

}  // namespace pelmo
