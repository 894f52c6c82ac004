#include "command/command_lines.hpp"

#include <cstring>

#include "text/records.hpp"

namespace pelmo {

int next_token(char* out, int capacity) {
    const char* pending = editor.pending_command_line;
    const char* p = pending;
    while (*p == ' ' || *p == '\t') ++p;
    const char* start = p;
    const char* end = nullptr;
    if (*p == '"') {
        start = ++p;
        while (*p != '\0' && *p != '"') ++p;
        end = p;
        if (*p == '"') ++p;
    } else {
        while (*p != '\0' && *p != ' ' && *p != '\t') ++p;
        end = p;
    }
    std::size_t length = static_cast<std::size_t>(end - start);
    if (length > static_cast<std::size_t>(capacity - 1))
        length = static_cast<std::size_t>(capacity - 1);
    std::memcpy(out, start, length);
    out[length] = '\0';
    std::memmove(editor.pending_command_line, p, std::strlen(p) + 1);
    return TRUE;
}

}  // namespace pelmo
