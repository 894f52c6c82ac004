#include "edit/region.hpp"

#include <algorithm>
#include <climits>

#include "command/main_loop.hpp"
#include "display/message.hpp"
#include "edit/insert_delete.hpp"
#include "edit/words.hpp"
#include "text/characters.hpp"
#include "text/kill.hpp"
#include "text/line.hpp"

namespace pelmo {

namespace {

/// Fills the region from its start and a size counted wide, refusing a size no count can hold.
int make_region(Region& region, Position start, long long size) {
    if (size > INT_MAX) {
        write_message("Region too large");
        return FALSE;
    }
    region.start = start;
    region.size = static_cast<int>(size);
    return TRUE;
}

/// Walks the region a character at a time: `visit` gets each byte's line and offset, a line end
/// being the position at the end of its line. Stops early when `visit` says false.
template <class Visit>
bool walk_region(const Region& region, Visit visit) {
    Line* line = region.start.line;
    int offset = region.start.offset;
    for (int i = 0; i < region.size; ++i) {
        if (!visit(line, offset)) return false;
        if (offset == line->used) {
            line = line->next();
            offset = 0;
        } else {
            ++offset;
        }
    }
    return true;
}

int change_region_case(bool upper) {
    if (in_view_mode()) return refuse_in_view();
    Region region;
    const int status = compute_region(region);
    if (status != TRUE) return status;
    mark_changed(REDRAW_HARD);
    // The dot walks the region, so that the edits keep it on the text when a character's other
    // case takes other bytes; only the region's length in bytes may change, not its lines.
    Window* wp = editor.current_window;
    const bool dot_first =
        wp->dot.line == region.start.line && wp->dot.offset == region.start.offset;
    wp->dot = region.start;
    int line_ends = 0;
    int result = TRUE;
    for (int left = region.size; left > 0;) {
        Line* line = wp->dot.line;
        if (wp->dot.offset == line->used) {
            wp->dot = {line->next(), 0};
            ++line_ends;
            --left;
            continue;
        }
        const int length = char_at(line->text(), line->used, wp->dot.offset).length;
        // A character that only starts in the region stays as it is, and after running out of
        // memory the dot only goes on to the region's end.
        if (length <= left && result == TRUE) result = convert_case_at_dot(upper);
        if (length > left || result != TRUE) wp->dot.offset += std::min(length, left);
        left -= length;
    }
    if (dot_first) {
        Line* line = wp->dot.line;
        for (; line_ends > 0; --line_ends) line = line->prev();
        wp->dot = {line, region.start.offset};
    }
    return result;
}

}  // namespace

int compute_region(Region& region) {
    const Window* wp = editor.current_window;
    if (wp->mark.line == nullptr) {
        write_message("No mark set in this window");
        return FALSE;
    }
    if (wp->dot.line == wp->mark.line) {
        const bool mark_first = wp->mark.offset < wp->dot.offset;
        return make_region(
            region, mark_first ? wp->mark : wp->dot,
            mark_first ? wp->dot.offset - wp->mark.offset : wp->mark.offset - wp->dot.offset);
    }
    // Lines carry no numbers, so the mark is looked for on both sides of the dot at once.
    const Line* header = editor.current_buffer->header;
    Line* forward_line = wp->dot.line;
    long long forward = wp->dot.line->used - wp->dot.offset + 1;
    Line* backward_line = wp->dot.line;
    long long backward = wp->dot.offset;
    while (forward_line != header || backward_line->prev() != header) {
        if (forward_line != header) {
            forward_line = forward_line->next();
            if (forward_line == wp->mark.line) {
                return make_region(region, wp->dot, forward + wp->mark.offset);
            }
            forward += forward_line->used + 1;
        }
        if (backward_line->prev() != header) {
            backward_line = backward_line->prev();
            backward += backward_line->used + 1;
            if (backward_line == wp->mark.line) {
                return make_region(region, wp->mark, backward - wp->mark.offset);
            }
        }
    }
    write_message("Bug: lost mark");
    return FALSE;
}

int kill_region(int, int) {
    if (in_view_mode()) return refuse_in_view();
    Region region;
    const int status = compute_region(region);
    if (status != TRUE) return status;
    kill_protocol();
    editor.current_window->dot = region.start;
    return delete_chars(region.size, true);
}

int copy_region(int, int) {
    Region region;
    const int status = compute_region(region);
    if (status != TRUE) return status;
    kill_protocol();
    int appended = TRUE;
    walk_region(region, [&appended](const Line* line, int offset) {
        appended = kill_append(offset == line->used ? '\n' : line->text()[offset]);
        return appended == TRUE;
    });
    return appended;
}

int case_region_upper(int, int) {
    return change_region_case(true);
}
int case_region_lower(int, int) {
    return change_region_case(false);
}

}  // namespace pelmo
