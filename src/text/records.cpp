#include "text/records.hpp"

#include <cstring>

namespace pelmo {

EditorState editor;

void copy_text(char* field, int size, const char* text) {
    std::size_t length = std::strlen(text);
    if (length > static_cast<std::size_t>(size - 1)) length = static_cast<std::size_t>(size - 1);
    std::memcpy(field, text, length);
    field[length] = '\0';
}

}  // namespace pelmo
