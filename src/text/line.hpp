// The primitive edits. Every change to a buffer's text goes through here, and each one keeps
// every window's top line, dot and mark on a live line at the same character, flags the windows
// that show the change and marks the buffer changed.
#pragma once

#include <cstdint>

#include "text/records.hpp"

namespace pelmo {

/// Lines of this many bytes or more take room to spare when they must grow, and a split near
/// their end moves only what follows it.
inline constexpr int LONG_LINE = 4096;

/// A line able to hold `used` bytes (capacity rounded up to 16, at least 16), `used` set, links
/// and text left to the caller; nullptr after a beep and "Out of memory".
Line* line_alloc(int used);

/// Beeps and says "Out of memory", as every allocation that fails does.
void report_out_of_memory();

/// Whether the line store could ever hold `lines` more lines with `text_bytes` bytes of text
/// among them; when it could not, reports it as out of memory. Work whose result is known before
/// it starts to be too big is refused at once this way, instead of running until memory is gone.
bool line_store_can_take(long long lines, long long text_bytes);

/// Moves every window's and undisplayed buffer's references off `line`, unlinks and frees it.
void line_free(Line* line);

void mark_changed(std::uint8_t flag);
int insert_chars(int n, int ch);
/// Inserts `n` bytes of text (no line breaks) at the dot. It leaves the text, the dot, the marks
/// and the line's capacity exactly as inserting them one at a time would, at the cost of one
/// line replacement instead of one for every 16 bytes.
int insert_text(const unsigned char* text, int n);
int insert_newline();
int delete_chars(int n, bool to_kill);
int delete_line_break();

/// Makes `line`, a line of a list, `delta` bytes longer (shorter when negative); the bytes it
/// gains are the caller's to fill.
void resize_line(Line* line, int delta);

/// Writes `n` bytes over as many at `offset` of `line`, a line of the current buffer. The caller
/// marks the buffer changed.
void overwrite_text(Line* line, int offset, const unsigned char* bytes, int n);

/// Links `line` into a list just before `at` (at the end of a buffer when `at` is its header).
void link_line_before(Line* line, Line* at);

/// Frees the header line of a buffer that is going away (its text lines are gone already).
void free_header_line(Line* header);

/// A new buffer's header: an empty line linked to itself; nullptr when memory runs out.
Line* make_header_line();

}  // namespace pelmo
