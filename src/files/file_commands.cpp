#include "files/file_commands.hpp"

#include <cstring>

#include "buffers/buffer.hpp"
#include "command/main_loop.hpp"
#include "display/message.hpp"
#include "display/screen.hpp"
#include "files/file_io.hpp"
#include "text/line.hpp"
#include "text/line_arena.hpp"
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
    unsigned char buffer[READ_BUFFER_SIZE];
    const ArenaPrefault prefault(file_read_size());
    for (;;) {
        const unsigned char* text = nullptr;
        int length = 0;
        const int status = file_read_line_in_place(buffer, READ_BUFFER_SIZE, text, length);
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

/// The summary of a reading: for one line, for any other count, and after long lines.
struct CountMessages {
    const char* one;
    const char* many;
    const char* wrapped;
};

constexpr CountMessages READ_MESSAGES = {"[Read 1 line]", "[Read %d lines]",
                                         "[Read %d line(s), Long lines wrapped]"};
constexpr CountMessages INSERT_MESSAGES = {"[Inserted 1 line]", "[Inserted %d lines]",
                                           "[Inserted %d line(s), Long lines wrapped]"};

/// The count of a reading that reached the end; word of long lines whatever ended it.
void report_count(const CountMessages& messages, int status, int count, bool long_lines) {
    if (status == FILE_END) {
        if (count == 1) {
            write_message(messages.one);
        } else {
            write_message(messages.many, count);
        }
    }
    if (long_lines) write_message(messages.wrapped, count);
}

/// Reads the open file to the end of the buffer and closes it, with the summary message.
int read_open_file(Buffer* bp) {
    write_message("[Reading file...]");
    int count = 0;
    bool long_lines = false;
    const int status = read_lines_before(bp->header, count, long_lines);
    file_close();
    report_count(READ_MESSAGES, status, count, long_lines);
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

/// The buffer's text is now its file's.
void mark_saved(Buffer* bp) {
    bp->flags &= static_cast<std::uint8_t>(~BUF_CHANGED);
    mark_mode_lines_of(bp);
}

/// Puts the window's top line half a window above its dot, or at the buffer's first line.
void frame_around_dot(Window* wp) {
    Line* line = wp->dot_line;
    const Line* header = wp->buffer->header;
    for (int i = 0; i < wp->rows / 2 && line->prev() != header; ++i) line = line->prev();
    wp->top_line = line;
    wp->redraw |= REDRAW_HARD | REDRAW_MODE;
}

/// The buffer that holds the file: the same name, byte for byte, not a normalised path.
Buffer* buffer_holding(const char* file_name) {
    for (Buffer* bp = editor.buffer_list; bp != nullptr; bp = bp->next) {
        if ((bp->flags & BUF_INTERNAL) == 0 && std::strcmp(bp->file_name, file_name) == 0) {
            return bp;
        }
    }
    return nullptr;
}

/// Sets `chosen` to the buffer a visited file is read into: a new one named after the file,
/// or after the user's reply while the name is taken; an empty reply takes the buffer of the
/// taken name, whose text the file then replaces.
int choose_buffer(const char* file_name, Buffer*& chosen) {
    char name[BUFFER_NAME_SIZE];
    buffer_name_from_path(name, file_name);
    chosen = nullptr;
    while (lookup_buffer(name, false, 0) != nullptr) {
        const int answer = prompt_reply("Buffer name: ", name, BUFFER_NAME_SIZE);
        if (answer == ABORT) return ABORT;
        if (answer == FALSE) {
            buffer_name_from_path(name, file_name);
            chosen = lookup_buffer(name, false, 0);
            break;
        }
    }
    if (chosen == nullptr) chosen = lookup_buffer(name, true, 0);
    if (chosen == nullptr) {
        write_message("Cannot create buffer");
        return FALSE;
    }
    return TRUE;
}

/// The size of the buffer's written form. A line holding a ^Z cannot be written: the reader
/// ends the data there, so the rest of the file would never come back; its number is given.
bool measure_written_form(const Buffer* bp, long long& size, int& bad_line) {
    size = WRITTEN_END_SIZE;
    bad_line = 0;
    for (const Line* lp = bp->header->next(); lp != bp->header; lp = lp->next()) {
        ++bad_line;
        const auto used = static_cast<std::size_t>(lp->used);
        if (std::memchr(lp->text(), END_OF_DATA, used) != nullptr) return false;
        size += written_line_size(lp->text(), lp->used);
    }
    return true;
}

int read_file_name(const char* prompt, char* name) {
    return prompt_reply(prompt, name, FILE_NAME_SIZE);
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
        // What was read is kept, but it is not the file: saved under the file's name, it would
        // cut the file short.
        if (status == FILE_ERROR) bp->file_name[0] = '\0';
    }
    show_first_line(bp);
    return status == FILE_ERROR || status == FILE_NOT_FOUND ? FALSE : TRUE;
}

int visit_file(const char* file_name) {
    if (Buffer* bp = buffer_holding(file_name)) {
        switch_buffer(bp);
        frame_around_dot(editor.current_window);
        write_message("[Old buffer]");
        return TRUE;
    }
    Buffer* chosen = nullptr;
    const int status = choose_buffer(file_name, chosen);
    if (status != TRUE) return status;
    // The window takes a place in its new buffer at once, so that it stays on that buffer's
    // lines when "Discard changes" is answered no. The buffer's own file, if it was never read,
    // is not read now: this file replaces it.
    chosen->active = true;
    switch_buffer(chosen);
    return load_buffer_file(file_name);
}

int save_buffer_to_file(const char* file_name) {
    const Buffer* bp = editor.current_buffer;
    long long size = 0;
    int bad_line = 0;
    if (!measure_written_form(bp, size, bad_line)) {
        write_message("Cannot write ^Z in line %d", bad_line);
        return FALSE;
    }
    if (file_open_write(file_name, size) != FILE_OK) return FALSE;
    write_message("[Writing file...]");
    int count = 0;
    for (const Line* lp = bp->header->next(); lp != bp->header; lp = lp->next()) {
        if (file_write_line(lp->text(), lp->used) != FILE_OK) {
            file_close();
            return FALSE;
        }
        ++count;
    }
    if (file_close() != FILE_OK) return FALSE;
    if (count == 1) {
        write_message("[Wrote 1 line]");
    } else {
        write_message("[Wrote %d lines]", count);
    }
    return TRUE;
}

int insert_file_lines(const char* file_name) {
    int status = file_open_read(file_name);
    if (status == FILE_NOT_FOUND) write_message("[No such file]");
    if (status != FILE_OK) return FALSE;
    Buffer* bp = editor.current_buffer;
    Window* wp = editor.current_window;
    // Every window on the buffer shows the new lines, not only the current one.
    mark_changed(REDRAW_HARD);
    bp->flags &= static_cast<std::uint8_t>(~BUF_INTERNAL);
    write_message("[Inserting file]");
    Line* at = wp->dot_line;
    Line* before = at->prev();
    int count = 0;
    bool long_lines = false;
    status = read_lines_before(at, count, long_lines);
    file_close();
    report_count(INSERT_MESSAGES, status, count, long_lines);
    // The region between dot and mark is exactly the inserted text.
    wp->mark_line = before->next();
    wp->mark_offset = 0;
    wp->dot_line = at;
    wp->dot_offset = 0;
    wp->redraw |= REDRAW_HARD | REDRAW_MODE;
    bp->dot_line = wp->dot_line;
    bp->dot_offset = 0;
    bp->mark_line = wp->mark_line;
    bp->mark_offset = 0;
    return status == FILE_ERROR ? FALSE : TRUE;
}

int read_file(int, int) {
    char name[FILE_NAME_SIZE];
    const int status = read_file_name("Read file: ", name);
    if (status != TRUE) return status;
    return load_buffer_file(name);
}

int insert_file(int, int) {
    if (in_view_mode()) return refuse_in_view();
    char name[FILE_NAME_SIZE];
    const int status = read_file_name("Insert file: ", name);
    if (status != TRUE) return status;
    return insert_file_lines(name);
}

int find_file(int, int) {
    char name[FILE_NAME_SIZE];
    const int status = read_file_name("Find file: ", name);
    if (status != TRUE) return status;
    return visit_file(name);
}

int view_file(int, int) {
    char name[FILE_NAME_SIZE];
    int status = read_file_name("View file: ", name);
    if (status != TRUE) return status;
    status = visit_file(name);
    if (status != FALSE) {
        editor.current_window->buffer->modes |= MODE_VIEW;
        mark_mode_lines();
    }
    return status;
}

int write_file(int, int) {
    char name[FILE_NAME_SIZE];
    int status = read_file_name("Write file: ", name);
    if (status != TRUE) return status;
    status = save_buffer_to_file(name);
    if (status == TRUE) {
        copy_text(editor.current_buffer->file_name, FILE_NAME_SIZE, name);
        mark_saved(editor.current_buffer);
    }
    return status;
}

int save_file(int, int) {
    if (in_view_mode()) return refuse_in_view();
    Buffer* bp = editor.current_buffer;
    if ((bp->flags & BUF_CHANGED) == 0) return TRUE;
    if (bp->file_name[0] == '\0') {
        write_message("No file name");
        return FALSE;
    }
    const int status = save_buffer_to_file(bp->file_name);
    if (status == TRUE) mark_saved(bp);
    return status;
}

int change_file_name(int, int) {
    char name[FILE_NAME_SIZE];
    const int status = read_file_name("Name: ", name);
    if (status == ABORT) return ABORT;
    Buffer* bp = editor.current_buffer;
    copy_text(bp->file_name, FILE_NAME_SIZE, status == TRUE ? name : "");
    bp->modes &= static_cast<std::uint8_t>(~MODE_VIEW);
    mark_mode_lines_of(bp);
    return TRUE;
}

}  // namespace pelmo
