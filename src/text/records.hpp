// The editor's vocabulary: lines, buffers, windows and regions, their flag sets, the command
// shape and results, and the one instance of editor-wide state.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "text/line_arena.hpp"
#include "text/text_report.hpp"

namespace pelmo {

inline constexpr int FALSE = 0;
inline constexpr int TRUE = 1;
inline constexpr int ABORT = 2;

/// Every command, reached by key or by name: f tells whether an argument was typed, n is it.
using Command = int (*)(int f, int n);

// Counts are plain ints (32 bits): line numbers, sizes and offsets outgrow 16 bits on today's
// files. File names are as long as Linux paths get.
inline constexpr int FILE_NAME_SIZE = 4096;
inline constexpr int BUFFER_NAME_SIZE = 16;
inline constexpr int LINE_BLOCK = 16;
inline constexpr int MACRO_SIZE = 256;
// The keyboard macro's entries: each recorded key, after MACRO_ARGUMENT_MARK and its argument
// when it was typed with one, each prompt reply as its bytes and a 0, and END_MACRO_KEY last.
// A key is recorded while no more than MACRO_KEY_LIMIT entries are, and a reply may end at
// MACRO_REPLY_LIMIT: either way the end-macro key, an argument in front of it, still fits.
inline constexpr int END_MACRO_KEY = 0x0429;        // ^X)
inline constexpr int MACRO_ARGUMENT_MARK = 0x0155;  // ^U
inline constexpr int MACRO_KEY_LIMIT = 250;
inline constexpr int MACRO_REPLY_LIMIT = 252;
inline constexpr int KEY_TABLE_SIZE = 123;
inline constexpr int KILL_BLOCK = 1024;

// Buffer flags.
inline constexpr std::uint8_t BUF_INTERNAL = 0x01;
inline constexpr std::uint8_t BUF_CHANGED = 0x02;

// Mode bits, in the order of their names and letters.
inline constexpr std::uint8_t MODE_WRAP = 0x01;
inline constexpr std::uint8_t MODE_CMODE = 0x02;
inline constexpr std::uint8_t MODE_SPELL = 0x04;
inline constexpr std::uint8_t MODE_EXACT = 0x08;
inline constexpr std::uint8_t MODE_VIEW = 0x10;
inline constexpr int MODE_COUNT = 5;
inline constexpr const char* MODE_NAMES[MODE_COUNT] = {"WRAP", "CMODE", "SPELL", "EXACT", "VIEW"};
inline constexpr char MODE_LETTERS[] = "WCSEV";

// Window redraw flags.
inline constexpr std::uint8_t REDRAW_FORCE = 0x01;
inline constexpr std::uint8_t REDRAW_MOVE = 0x02;
inline constexpr std::uint8_t REDRAW_EDIT = 0x04;
inline constexpr std::uint8_t REDRAW_HARD = 0x08;
inline constexpr std::uint8_t REDRAW_MODE = 0x10;

// Command flags, carried from one command to the next.
inline constexpr int CMD_VERTICAL = 0x01;
inline constexpr int CMD_KILL = 0x02;

/// A place in a buffer's text: a line and an offset in it, from 0 to the line's length. A mark
/// that is not set has no line.
struct Position {
    Line* line = nullptr;
    int offset = 0;
    bool operator==(const Position&) const = default;
};

/// How a buffer's text was laid out in its file, so that saving writes the same bytes back. A
/// buffer never read from a file, or read from an empty one, is laid out as a Linux file: LF
/// after every line.
struct FileFormat {
    bool crlf_line_ends = false;  // every line end is CR LF (a DOS file)
    bool last_line_ended = true;  // a line end follows the last line too
    bool end_mark = false;        // a ^Z follows the text
    bool operator==(const FileFormat&) const = default;
};

/// What a buffer last knew of its file on disk, so that a save can tell a change made there by
/// someone else.
struct FileStamp {
    enum Known : std::uint8_t { UNKNOWN, ABSENT, PRESENT };
    Known known = UNKNOWN;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    long long size = 0;
    long long modified_ns = 0;
    bool operator==(const FileStamp&) const = default;
};

class History;

/// One named text. While windows show it, they hold the dot and mark; the saved ones here count
/// only while `window_count` is 0.
struct Buffer {
    Buffer* next = nullptr;
    Position dot;
    Position mark;
    Line* header = nullptr;
    bool active = true;
    int window_count = 0;
    std::uint8_t flags = 0;
    std::uint8_t modes = 0;
    char file_name[FILE_NAME_SIZE] = {};
    char name[BUFFER_NAME_SIZE] = {};
    FileFormat format;
    FileStamp stamp;
    /// The changes that undo can take back; none for the editor's own buffers.
    std::unique_ptr<History> history;
    /// Where the runs of the buffer's lines as command lines watch for its deletion: a command
    /// may delete the very buffer it was run from. Deleting the buffer sets the flag.
    bool* deleted_flag = nullptr;

    Buffer() = default;
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;
    ~Buffer();
};

/// One horizontal band of the screen: `rows` text rows from `top_row`, then its mode line.
struct Window {
    Window* next = nullptr;
    Buffer* buffer = nullptr;
    Line* top_line = nullptr;
    Position dot;
    Position mark;
    int top_row = 0;
    int rows = 0;
    int force_row = 0;
    std::uint8_t redraw = 0;
};

/// The text between dot and mark; a line break counts as one character.
struct Region {
    Position start;
    int size = 0;
};

inline constexpr int NO_POSITION = -1;

struct EditorState {
    Window* current_window = nullptr;
    Buffer* current_buffer = nullptr;
    Window* window_list = nullptr;
    Buffer* buffer_list = nullptr;
    Buffer* list_buffer = nullptr;
    int fill_column = 72;
    /// 0: "handle-tab" inserts a tab; 2 or more: spaces to the next multiple of this many columns.
    int soft_tab_width = 0;
    int this_flags = 0;
    int last_flags = 0;
    int goal_column = 0;
    int cursor_row = 0;
    int cursor_col = 0;
    bool screen_garbled = true;
    bool message_present = false;
    // Entries are wide enough for any numeric argument recorded with its key.
    std::array<int, MACRO_SIZE> macro_keys{END_MACRO_KEY};  // an empty macro
    int macro_record_pos = NO_POSITION;
    int macro_play_pos = NO_POSITION;
    bool command_line_mode = false;
    // Counts the user's commands: the changes that one command makes are one undo step, and so
    // are those of a run of typed characters (`typing_run` is set while one goes on).
    std::uint64_t undo_serial = 0;
    bool typing_run = false;
    bool last_command_typed = false;
    char pending_command_line[256] = {};
    char search_pattern[80] = {};
    char replace_pattern[80] = {};
};

extern EditorState editor;

/// Whether the current buffer is read-only: every text change refuses there.
inline bool in_view_mode() {
    return (editor.current_buffer->modes & MODE_VIEW) != 0;
}

/// Copies a zero-terminated text into a fixed-size field, cutting it to size - 1 characters.
void copy_text(char* field, int size, const char* text);

}  // namespace pelmo
