#include "files/file_commands.hpp"

#include <cstring>

#include "buffers/buffer.hpp"
#include "display/message.hpp"
#include "files/file_io.hpp"
#include "text/line.hpp"
#include "text/records.hpp"

namespace pelmo {

namespace {

// Lines of up to 254 bytes arrive whole; longer ones become lines of 255 bytes and a rest.
constexpr int READ_BUFFER_SIZE = 256;

bool names_c_source(const char* file_name) {
    const std::size_t length = std::strlen(file_name);
    if (length < 2 || file_name[length - 2] != '.') return false;
    return file_name[length - 1] == 'c' || file_name[length - 1] == 'h';
}

/// Links the open file's lines in before `at`, each piece of a long line a line of its own.
/// Lines are linked directly, not edited in, so the buffer is not marked changed. Yields the
/// status that ended the reading: FILE_END, or FILE_ERROR with the lines read so far kept.
int read_lines_before(Line* at, int& count, bool& long_lines) {
    unsigned char text[READ_BUFFER_SIZE];
    for (;;) {
        int length = 0;
        const int status = file_read_line(text, READ_BUFFER_SIZE, length);
        if (status == FILE_LONG_LINE) {
            long_lines = true;
        } else if (status != FILE_OK) {
            return status;
        }
        Line* line = line_alloc(length);
        if (line == nullptr) return FILE_ERROR;
        std::memcpy(line->text(), text, static_cast<std::size_t>(length));
        link_line_before(line, at);
        ++count;
    }
}

/// Reads the open file to the end of the buffer and closes it, with the summary message.
int read_open_file(Buffer* bp) {
    write_message("[Reading file...]");
    int count = 0;
    bool long_lines = false;
    const int status = read_lines_before(bp->header, count, long_lines);
    file_close();
    if (status == FILE_END) {
        if (count == 1) {
            write_message("[Read 1 line]");
        } else {
            write_message("[Read %d lines]", count);
        }
    }
    if (long_lines) write_message("[Read %d line(s), Long lines wrapped]", count);
    return status;
}

void show_first_line(Buffer* bp) {
    Line* first = bp->header->next();
    for (Window* wp = editor.window_list; wp != nullptr; wp = wp->next) {
        if (wp->buffer != bp) continue;
        wp->top_line = first;
        wp->dot_line = first;
        wp->dot_offset = 0;
        wp->mark_line = nullptr;
        wp->mark_offset = 0;
        wp->redraw |= REDRAW_HARD | REDRAW_MODE;
    }
}

}  // namespace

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

int load_buffer_file(const char* file_name) {
    // The name may be the buffer's own file name field, which is rewritten below.
    char name[FILE_NAME_SIZE];
    copy_text(name, FILE_NAME_SIZE, file_name);
    Buffer* bp = editor.current_buffer;
    const int answer = empty_buffer(bp);
    if (answer != TRUE) return answer;
    bp->flags &= static_cast<std::uint8_t>(~(BUF_INTERNAL | BUF_CHANGED));
    if (names_c_source(name)) bp->modes |= MODE_CMODE;
    copy_text(bp->file_name, FILE_NAME_SIZE, name);
    int status = file_open_read(name);
    if (status == FILE_NOT_FOUND) {
        write_message("[New file]");
    } else if (status == FILE_OK) {
        status = read_open_file(bp);
    }
    show_first_line(bp);
    return status == FILE_ERROR || status == FILE_NOT_FOUND ? FALSE : TRUE;
}

}  // namespace pelmo
