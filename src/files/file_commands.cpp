#include "files/file_commands.hpp"

#include <cstring>

#include "buffers/buffer.hpp"
#include "command/main_loop.hpp"
#include "command/prompts.hpp"
#include "display/long_work.hpp"
#include "display/message.hpp"
#include "display/screen.hpp"
#include "files/buffer_journal.hpp"
#include "files/file_io.hpp"
#include "files/recovery.hpp"
#include "host/safe_save.hpp"
#include "text/history.hpp"
#include "text/line.hpp"
#include "text/line_arena.hpp"
#include "text/records.hpp"

namespace pelmo {

namespace {

bool names_c_source(const char* file_name) {
    const std::size_t length = std::strlen(file_name);
    if (length < 2 || file_name[length - 2] != '.') return false;
    return file_name[length - 1] == 'c' || file_name[length - 1] == 'h';
}

/// The lines from `first` up to `end` were read while the file looked like a DOS file, and a
/// later bare LF shows it is not one: the CRs of their line ends, kept past their text, are text
/// of theirs after all.
int keep_dropped_crs(Line* first, const Line* end) {
    int lines = 0;
    for (Line* lp = first; lp != end; lp = lp->next(), ++lines) resize_line(lp, 1);
    return lines;
}

/// Links the lines of the open file in before `at`, as they are read; `bytes` counts their text
/// and line ends.
int link_lines_read(Line* at, int& count, long long& bytes) {
    Line* const before = at->prev();
    for (;;) {
        ReadLine read;
        const int status = file_read_line(read);
        if (status != FILE_OK) return status;
        if (read.earlier_crs_are_text) bytes += keep_dropped_crs(before->next(), at);
        const int stored = read.length + (read.dropped_cr ? 1 : 0);
        Line* line = line_alloc(stored);
        if (line == nullptr) return FILE_ERROR;
        std::memcpy(line->text(), read.text, static_cast<std::size_t>(stored));
        line->used = read.length;
        link_line_before(line, at);
        ++count;
        bytes += read.length + 1;
    }
}

/// Links the open file's lines into `bp` before `at`. Lines are linked directly, not edited in,
/// so the buffer is not marked changed; its history has them as one insertion. Yields the status
/// that ended the reading: FILE_END, or FILE_ERROR with the lines read so far kept, also when ^G
/// stopped it.
int read_lines_before(Buffer* bp, Line* at, int& count) {
    const ArenaPrefault prefault(file_read_size());
    LongWork work("Reading file", "bytes", file_read_size());
    History* history = bp->history.get();
    if (history != nullptr) history->lines_inserted(at, 0, 0);
    file_watch_reading(&work);
    long long bytes = 0;
    const Line* before = at->prev();
    const int status = link_lines_read(at, count, bytes);
    file_watch_reading(nullptr);
    if (history != nullptr) history->more_inserted(before->next(), bytes, count);
    return status;
}

/// The summary of a reading that reached the end: for one line, and for any other count.
struct CountMessages {
    const char* one;
    const char* many;
};

constexpr CountMessages READ_MESSAGES = {"[Read 1 line]", "[Read %d lines]"};
constexpr CountMessages INSERT_MESSAGES = {"[Inserted 1 line]", "[Inserted %d lines]"};

void report_count(const CountMessages& messages, int status, int count) {
    if (status != FILE_END) return;
    if (count == 1) {
        write_message(messages.one);
    } else {
        write_message(messages.many, count);
    }
}

/// Reads the open file to the end of the buffer and closes it, with the summary message; the
/// buffer takes the file's layout.
int read_open_file(Buffer* bp, int& count) {
    write_message("[Reading file...]");
    const int status = read_lines_before(bp, bp->header, count);
    bp->format = file_read_format();
    file_close();
    report_count(READ_MESSAGES, status, count);
    return status;
}

void show_first_line(Buffer* bp) {
    Line* first = bp->header->next();
    for (Window* wp = editor.window_list; wp != nullptr; wp = wp->next) {
        if (wp->buffer != bp) continue;
        wp->top_line = first;
        wp->dot = {first, 0};
        wp->mark = {};
        wp->redraw |= REDRAW_HARD | REDRAW_MODE;
    }
}

/// The buffer's text is now its file's.
void mark_saved(Buffer* bp) {
    mark_text_saved(bp);
    journal_text_is_file(bp);
    mark_mode_lines_of(bp);
}

/// Puts the window's top line half a window above its dot, or at the buffer's first line.
void frame_around_dot(Window* wp) {
    Line* line = wp->dot.line;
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

/// The size of the buffer's written form.
long long written_size(const Buffer* bp) {
    long long lines = 0;
    long long text_bytes = 0;
    for (const Line* lp = bp->header->next(); lp != bp->header; lp = lp->next()) {
        ++lines;
        text_bytes += lp->used;
    }
    return WrittenForm::file_size(bp->format, lines, text_bytes);
}

/// Whether someone else has changed the file on disk since the buffer last read or wrote it.
/// A file deleted since then is not a change: writing it again loses nothing.
bool changed_on_disk(const Buffer* bp) {
    if (bp->stamp.known == FileStamp::UNKNOWN) return false;
    const FileStamp now = file_stamp(bp->file_name);
    return now.known == FileStamp::PRESENT && now != bp->stamp;
}

/// Whether the buffer may be written to `file_name`: when that is its own file and someone
/// else changed it on disk, only if the user says so. A file replaced by a link to another
/// file counts as changed, since the save would write into the link's target.
int may_overwrite(const Buffer* bp, const char* file_name) {
    if (std::strcmp(file_name, bp->file_name) != 0 || !changed_on_disk(bp)) return TRUE;
    // The question names no file: the screen shows which one it is about.
    update_screen();
    const int answer = ask_yes_no("File changed on disk since it was read. Save anyway");
    if (answer != TRUE) write_message("[Not saved]");
    return answer;
}

/// A save of the file that was killed while it wrote the file in place left its old text aside:
/// the user is told where, as long as the copy is there.
void tell_of_interrupted_save(const char* file_name) {
    const std::string copy = interrupted_save_copy(file_name);
    if (!copy.empty()) write_message("[Interrupted save left the old text in %s]", copy.c_str());
}

/// Reads a file name at the prompt into `name` (FILE_NAME_SIZE bytes). A reply too long for a
/// file name is refused whole, FALSE with a message and `refused` set: cut short, it would name
/// another file.
int read_file_name(const char* prompt, char* name, bool* refused = nullptr) {
    char reply[FILE_NAME_SIZE + 1];
    const int status = prompt_reply(prompt, reply, FILE_NAME_SIZE + 1);
    if (status == ABORT) return ABORT;
    const bool too_long = std::strlen(reply) >= static_cast<std::size_t>(FILE_NAME_SIZE);
    if (refused != nullptr) *refused = too_long;
    if (too_long) {
        write_message("[File name too long]");
        return FALSE;
    }
    copy_text(name, FILE_NAME_SIZE, reply);
    return status;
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
    // A buffer's first text is where its history starts: undo has nothing to take back then.
    History* history = bp->history.get();
    const bool first_text =
        history != nullptr && history->empty() && bp->header->next() == bp->header;
    // The file's text replaces the buffer's: its journal has nothing to keep of either.
    const JournalPause pause(bp);
    const int answer = empty_buffer(bp);
    if (answer != TRUE) return answer;
    bp->flags &= static_cast<std::uint8_t>(~(BUF_INTERNAL | BUF_CHANGED));
    if (names_c_source(name)) bp->modes |= MODE_CMODE;
    copy_text(bp->file_name, FILE_NAME_SIZE, name);
    bp->format = FileFormat{};
    int status = file_open_read(name);
    int count = 0;
    if (status == FILE_NOT_FOUND) {
        write_message("[New file]");
        bp->stamp = {FileStamp::ABSENT};
    } else if (status == FILE_OK) {
        bp->stamp = file_read_stamp();
        status = read_open_file(bp, count);
    }
    if (first_text) history->restart(count);
    mark_text_saved(bp);
    journal_text_is_file(bp);
    if (status == FILE_ERROR) {
        // What was read is kept, but it is not the file: saved under the file's name, it would
        // cut the file short.
        bp->file_name[0] = '\0';
        bp->stamp = FileStamp{};
    }
    tell_of_interrupted_save(name);
    show_first_line(bp);
    if (status != FILE_ERROR) offer_recovery(bp);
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
    Buffer* bp = editor.current_buffer;
    const int answer = may_overwrite(bp, file_name);
    if (answer != TRUE) return answer;
    if (file_open_write(file_name, bp->format, written_size(bp)) != FILE_OK) return FALSE;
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
    bp->stamp = file_written_stamp();
    if (count == 1) {
        write_message("[Wrote 1 line]");
    } else {
        write_message("[Wrote %d lines]", count);
    }
    tell_of_interrupted_save(file_name);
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
    Line* at = wp->dot.line;
    Line* before = at->prev();
    int count = 0;
    status = read_lines_before(bp, at, count);
    file_close();
    report_count(INSERT_MESSAGES, status, count);
    // The region between dot and mark is exactly the inserted text.
    wp->mark = {before->next(), 0};
    wp->dot = {at, 0};
    wp->redraw |= REDRAW_HARD | REDRAW_MODE;
    bp->dot = {wp->dot.line, 0};
    bp->mark = {wp->mark.line, 0};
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
    bool refused = false;
    const int status = read_file_name("Name: ", name, &refused);
    if (status == ABORT) return ABORT;
    if (refused) return FALSE;
    Buffer* bp = editor.current_buffer;
    copy_text(bp->file_name, FILE_NAME_SIZE, status == TRUE ? name : "");
    // What the buffer knew of its old file says nothing of the new one.
    bp->stamp = FileStamp{};
    bp->modes &= static_cast<std::uint8_t>(~MODE_VIEW);
    mark_mode_lines_of(bp);
    return TRUE;
}

}  // namespace pelmo
