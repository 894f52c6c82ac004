#include "buffers/buffer.hpp"

#include <cstring>
#include <new>

#include "display/message.hpp"
#include "files/file_commands.hpp"
#include "text/line.hpp"

namespace pelmo {

namespace {

/// Inserts a new buffer so that the list stays in ascending byte order of names.
void insert_in_name_order(Buffer* bp) {
    Buffer*& head = editor.buffer_list;
    if (head == nullptr || std::strcmp(head->name, bp->name) > 0) {
        bp->next = head;
        head = bp;
        return;
    }
    Buffer* at = head;
    while (at->next != nullptr && std::strcmp(at->next->name, bp->name) <= 0) at = at->next;
    bp->next = at->next;
    at->next = bp;
}

}  // namespace

Buffer* lookup_buffer(const char* name, bool create, std::uint8_t flags) {
    // Names are compared as they would be stored, so a longer name can never make a second
    // buffer of the same stored name.
    char wanted[BUFFER_NAME_SIZE];
    copy_text(wanted, BUFFER_NAME_SIZE, name);
    for (Buffer* bp = editor.buffer_list; bp != nullptr; bp = bp->next) {
        if (std::strcmp(bp->name, wanted) != 0) continue;
        if ((bp->flags & BUF_INTERNAL) != 0) {
            write_message("Cannot select builtin buffer");
            return nullptr;
        }
        return bp;
    }
    if (!create) return nullptr;
    auto* bp = new (std::nothrow) Buffer;
    if (bp == nullptr) return nullptr;
    Line* header = make_header_line();
    if (header == nullptr) {
        delete bp;
        return nullptr;
    }
    bp->header = header;
    bp->dot_line = header;
    bp->flags = flags;
    std::memcpy(bp->name, wanted, sizeof wanted);
    insert_in_name_order(bp);
    return bp;
}

int empty_buffer(Buffer* bp) {
    if ((bp->flags & BUF_INTERNAL) == 0 && (bp->flags & BUF_CHANGED) != 0) {
        const int answer = ask_yes_no("Discard changes");
        if (answer != TRUE) return answer;
    }
    bp->flags &= static_cast<std::uint8_t>(~BUF_CHANGED);
    Line* header = bp->header;
    while (header->next() != header) line_free(header->next());
    bp->dot_line = header;
    bp->dot_offset = 0;
    bp->mark_line = nullptr;
    bp->mark_offset = 0;
    return TRUE;
}

int switch_buffer(Buffer* bp) {
    Window* current = editor.current_window;
    Buffer* old = editor.current_buffer;
    if (--old->window_count == 0) {
        old->dot_line = current->dot_line;
        old->dot_offset = current->dot_offset;
        old->mark_line = current->mark_line;
        old->mark_offset = current->mark_offset;
    }
    editor.current_buffer = bp;
    if (!bp->active) {
        load_buffer_file(bp->file_name);
        bp->dot_line = bp->header->next();
        bp->dot_offset = 0;
        bp->active = true;
    }
    current->buffer = bp;
    current->top_line = bp->header;
    current->redraw |= REDRAW_FORCE | REDRAW_HARD | REDRAW_MODE;
    if (bp->window_count++ == 0) {
        current->dot_line = bp->dot_line;
        current->dot_offset = bp->dot_offset;
        current->mark_line = bp->mark_line;
        current->mark_offset = bp->mark_offset;
        return TRUE;
    }
    for (Window* wp = editor.window_list; wp != nullptr; wp = wp->next) {
        if (wp == current || wp->buffer != bp) continue;
        current->dot_line = wp->dot_line;
        current->dot_offset = wp->dot_offset;
        current->mark_line = wp->mark_line;
        current->mark_offset = wp->mark_offset;
        break;
    }
    return TRUE;
}

bool any_buffer_changed() {
    for (const Buffer* bp = editor.buffer_list; bp != nullptr; bp = bp->next) {
        if ((bp->flags & BUF_INTERNAL) == 0 && (bp->flags & BUF_CHANGED) != 0) return true;
    }
    return false;
}

}  // namespace pelmo
