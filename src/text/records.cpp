/*
 * Defines the single editor-wide state, the buffer destructor that raises a watcher's deletion
 * flag, and cut-to-size copying into fixed fields.
 */
#include "text/records.hpp"

#include <cstring>

#include "text/history.hpp"

namespace pelmo {

EditorState editor;

Buffer::~Buffer() {
    if (deleted_flag != nullptr) *deleted_flag = true;
}

void copy_text(char* field, int size, const char* text) {
    std::size_t length = std::strlen(text);
    if (length > static_cast<std::size_t>(size - 1)) length = static_cast<std::size_t>(size - 1);
    std::memcpy(field, text, length);
    field[length] = '\0';
}

}  // namespace pelmo
