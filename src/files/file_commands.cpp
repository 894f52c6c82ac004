#include "files/file_commands.hpp"

#include "display/message.hpp"
#include "text/records.hpp"

namespace pelmo {

void buffer_name_from_path(char* buffer_name, const char* file_name) {
    const char* start = file_name;
    for (const char* p = file_name; *p != '\0'; ++p) {
        if (*p == ':' || *p == '\\' || *p == '/') start = p + 1;
    }
    int count = 0;
    while (start[count] != '\0' && start[count] != ';' && count < BUFFER_NAME_SIZE - 1) {
        buffer_name[count] = start[count];
        ++count;
    }
    buffer_name[count] = '\0';
}

// Reading files into buffers lands with the file layer; until then every file is new.
int load_buffer_file(const char* file_name) {
    copy_text(editor.current_buffer->file_name, FILE_NAME_SIZE, file_name);
    write_message("[New file]");
    return FALSE;
}

}  // namespace pelmo
