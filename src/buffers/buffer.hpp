// The buffer list: finding, creating, emptying, showing and removing buffers, and the buffer
// commands with their listing.
#pragma once

#include <cstdint>
#include <string>

#include "text/records.hpp"

namespace pelmo {

/// The buffer named `name`, made with `flags` when absent and `create` is set; nullptr for an
/// internal buffer ("Cannot select builtin buffer"), or when absent or out of memory.
Buffer* lookup_buffer(const char* name, bool create, std::uint8_t flags);

/// Frees every text line, after asking "Discard changes" when the changes were not saved.
int empty_buffer(Buffer* buffer);

/// Shows the buffer in the current window, reading its file first if it was never read.
int switch_buffer(Buffer* buffer);

/// Deletes a buffer that no window shows, after "Discard changes" when it was changed.
int remove_buffer(Buffer* buffer);

/// The number right-aligned in `width` columns, padded with spaces; a wider number is whole.
std::string format_right_aligned(long long number, int width);

/// Redraws the mode line of every window that shows the buffer.
void mark_mode_lines_of(const Buffer* buffer);

/// Whether a buffer the user made holds unsaved changes.
bool any_buffer_changed();

int select_buffer(int f, int n);
int delete_buffer(int f, int n);
int name_buffer(int f, int n);
int list_buffers(int f, int n);
int mark_buffer_unmodified(int f, int n);
int erase_current_buffer(int f, int n);

}  // namespace pelmo
