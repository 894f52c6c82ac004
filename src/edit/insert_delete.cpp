#include "edit/insert_delete.hpp"

#include "command/main_loop.hpp"
#include "display/screen.hpp"
#include "text/line.hpp"
#include "text/records.hpp"

namespace pelmo {

namespace {

/// 0: "handle-tab" inserts a tab; 2 or more: spaces to the next multiple of this many columns.
int soft_tab_width = 0;

}  // namespace

int current_column() {
    const Window* wp = editor.current_window;
    return display_column(wp->dot_line->text(), wp->dot_offset);
}

int handle_tab(int, int n) {
    if (n < 0) return FALSE;
    if (n != 1) {
        soft_tab_width = n;
        return TRUE;
    }
    if (soft_tab_width == 0) return insert_chars(1, '\t');
    return insert_chars(soft_tab_width - current_column() % soft_tab_width, ' ');
}

int newline(int, int n) {
    if (in_view_mode()) return refuse_in_view();
    if (n < 0) return FALSE;
    for (; n > 0; --n) {
        const int status = insert_newline();
        if (status != TRUE) return status;
    }
    return TRUE;
}

}  // namespace pelmo
