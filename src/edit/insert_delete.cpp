#include "edit/insert_delete.hpp"

#include "display/screen.hpp"
#include "text/records.hpp"

namespace pelmo {

int current_column() {
    const Window* wp = editor.current_window;
    return display_column(wp->dot_line->text(), wp->dot_offset);
}

}  // namespace pelmo
