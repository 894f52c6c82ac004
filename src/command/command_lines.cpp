// Command lines, the command-name table, command buffers and files, and the start-up file.
#include "command/command_lines.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "buffers/buffer.hpp"
#include "buffers/window.hpp"
#include "command/bind_commands.hpp"
#include "command/macro.hpp"
#include "command/main_loop.hpp"
#include "command/prompts.hpp"
#include "display/message.hpp"
#include "edit/insert_delete.hpp"
#include "edit/motion.hpp"
#include "edit/region.hpp"
#include "edit/undo.hpp"
#include "edit/words.hpp"
#include "files/file_commands.hpp"
#include "files/file_io.hpp"
#include "host/host_path.hpp"
#include "search/replace.hpp"
#include "search/search.hpp"
#include "shell/shell.hpp"
#include "text/bytes.hpp"
#include "text/history.hpp"
#include "text/session_state.hpp"

namespace pelmo {

// Not strictly alphabetical ("erase-current-buffer" after "describe-key", "scroll-next-up"
// before "scroll-next-down"): completion and the binding listing show this order as it is.
const std::array<CommandEntry, COMMAND_COUNT> COMMAND_TABLE = std::to_array<CommandEntry>({
    {"add-mode",                  add_mode                 },
    {"backward-character",        backward_character       },
    {"begin-macro",               begin_macro              },
    {"beginning-of-file",         beginning_of_file        },
    {"beginning-of-line",         beginning_of_line        },
    {"bind-to-key",               bind_to_key              },
    {"buffer-position",           buffer_position          },
    {"case-region-lower",         case_region_lower        },
    {"case-region-upper",         case_region_upper        },
    {"case-word-capitalize",      case_word_capitalize     },
    {"case-word-lower",           case_word_lower          },
    {"case-word-upper",           case_word_upper          },
    {"change-file-name",          change_file_name         },
    {"clear-and-redraw",          clear_and_redraw         },
    {"copy-region",               copy_region              },
    {"delete-blank-lines",        delete_blank_lines       },
    {"delete-buffer",             delete_buffer            },
    {"delete-mode",               delete_mode              },
    {"delete-next-character",     delete_next_character    },
    {"delete-next-word",          delete_next_word         },
    {"delete-other-windows",      delete_other_windows     },
    {"delete-previous-character", delete_previous_character},
    {"delete-previous-word",      delete_previous_word     },
    {"describe-bindings",         describe_bindings        },
    {"describe-key",              describe_key             },
    {"erase-current-buffer",      erase_current_buffer     },
    {"end-macro",                 end_macro                },
    {"end-of-file",               end_of_file              },
    {"end-of-line",               end_of_line              },
    {"exchange-point-and-mark",   exchange_point_and_mark  },
    {"execute-buffer",            execute_buffer           },
    {"execute-command-line",      execute_command_line     },
    {"execute-file",              execute_file             },
    {"execute-macro",             execute_macro            },
    {"execute-named-command",     execute_named_command    },
    {"exit-pelmo",                exit_pelmo               },
    {"fill-paragraph",            fill_paragraph           },
    {"find-file",                 find_file                },
    {"forward-character",         forward_character        },
    {"goto-line",                 goto_line                },
    {"grow-window",               grow_window              },
    {"handle-tab",                handle_tab               },
    {"help",                      help                     },
    {"insert-file",               insert_file              },
    {"kill-region",               kill_region              },
    {"kill-to-end-of-line",       kill_to_end_of_line      },
    {"list-buffers",              list_buffers             },
    {"mark-buffer-unmodified",    mark_buffer_unmodified   },
    {"move-window-down",          move_window_down         },
    {"move-window-up",            move_window_up           },
    {"name-buffer",               name_buffer              },
    {"newline",                   newline                  },
    {"newline-and-indent",        newline_and_indent       },
    {"next-line",                 next_line                },
    {"next-page",                 next_page                },
    {"next-paragraph",            next_paragraph           },
    {"next-window",               next_window              },
    {"next-word",                 next_word                },
    {"open-line",                 open_line                },
    {"previous-line",             previous_line            },
    {"previous-page",             previous_page            },
    {"previous-paragraph",        previous_paragraph       },
    {"previous-window",           previous_window          },
    {"previous-word",             previous_word            },
    {"query-replace-string",      query_replace_string     },
    {"quick-exit",                quick_exit               },
    {"quote-character",           quote_character          },
    {"read-file",                 read_file                },
    {"redo",                      redo                     },
    {"redraw-display",            redraw_display           },
    {"replace-string",            replace_string           },
    {"save-file",                 save_file                },
    {"scroll-next-up",            scroll_next_up           },
    {"scroll-next-down",          scroll_next_down         },
    {"search-forward",            search_forward           },
    {"search-reverse",            search_reverse           },
    {"select-buffer",             select_buffer            },
    {"set-fill-column",           set_fill_column          },
    {"set-mark",                  set_mark                 },
    {"shell-command",             shell_command            },
    {"shrink-window",             shrink_window            },
    {"split-current-window",      split_current_window     },
    {"sub-shell",                 sub_shell                },
    {"transpose-characters",      transpose_characters     },
    {"unbind-key",                unbind_key               },
    {"undo",                      undo                     },
    {"view-file",                 view_file                },
    {"write-file",                write_file               },
    {"yank",                      yank                     },
});

namespace {

constexpr int COMMAND_LINE_SIZE = sizeof editor.pending_command_line;
constexpr const char* STARTUP_FILE_NAME = "pelmo.rc";
// A search path file is opened for reading like any file read: never waiting, not even for a
// FIFO that no one writes.
constexpr int OPEN_FLAGS = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
// Command files that run command files nest this deep at most: a file or buffer that runs
// itself would otherwise recurse until the stack runs out.
constexpr int RUN_DEPTH_MAX = 16;

struct CommandFiles {
    int run_depth = 0;
    // A start-up file in the current folder that was not run. Its note is written once start-up
    // is over: the first complete redraw would wipe it, and reading the first file would cover
    // it.
    char skipped_startup_file[FILE_NAME_SIZE] = {};
};

SessionState<CommandFiles> command_files;

/// The number a command line's argument token stands for: its digits in order, any other
/// character skipped, negative after a leading '-'; held at the largest int on overflow.
int numeric_argument(const char* token) {
    int sign = 1;
    if (*token == '-') {
        sign = -1;
        ++token;
    }
    int value = 0;
    for (; *token != '\0'; ++token) {
        if (*token >= '0' && *token <= '9') value = add_digit(value, *token - '0');
    }
    return value * sign;
}

/// Tells a run of a buffer's lines whether a command deleted the buffer. Runs of the same
/// buffer nested in one another all watch the flag of the outermost.
class DeletionWatch {
public:
    explicit DeletionWatch(Buffer* bp) : buffer_(bp), outermost_(bp->deleted_flag == nullptr) {
        if (outermost_) bp->deleted_flag = &deleted_;
        flag_ = bp->deleted_flag;
    }
    ~DeletionWatch() {
        if (outermost_ && !deleted_) buffer_->deleted_flag = nullptr;
    }
    DeletionWatch(const DeletionWatch&) = delete;
    DeletionWatch& operator=(const DeletionWatch&) = delete;

    bool buffer_deleted() const { return *flag_; }

private:
    Buffer* buffer_;
    bool outermost_;
    bool deleted_ = false;
    const bool* flag_ = nullptr;
};

/// The text line at `index` (0 for the first) of the buffer; its header past the last line.
Line* nth_text_line(const Buffer* bp, int index) {
    Line* lp = bp->header->next();
    for (; index > 0 && lp != bp->header; --index) lp = lp->next();
    return lp;
}

/// Puts the dot of the buffer's windows, and its own saved dot, on the start of `line`.
void show_failing_line(Buffer* bp, Line* line) {
    for (Window* wp = editor.window_list; wp != nullptr; wp = wp->next) {
        if (wp->buffer != bp) continue;
        wp->dot = {line, 0};
        wp->redraw |= REDRAW_HARD;
    }
    bp->dot = {line, 0};
}

/// Whether the line is a comment: empty, or starting with ';'. A line starting with a NUL byte
/// holds no command line either.
bool is_comment(const Line* lp) {
    return lp->used == 0 || lp->text()[0] == '\0' || lp->text()[0] == ';';
}

/// Puts the dot on the first line of a run that was too long to run, and says so. FALSE.
int report_long_line(Buffer* bp, int index) {
    show_failing_line(bp, nth_text_line(bp, index));
    write_message("[Skipped line %d: longer than %d characters]", index + 1, COMMAND_LINE_SIZE - 1);
    return FALSE;
}

/// Whether `path` is a regular file this process can read. Anything else, a directory, a
/// fifo, a file it may not read, counts as absent on the search path, without a message.
bool is_readable_file(const std::string& path) {
    const int fd = open(host_path(path.c_str()).c_str(), OPEN_FLAGS);
    if (fd < 0) return false;
    struct stat status {};
    const bool regular = fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
    close(fd);
    return regular;
}

/// Whether the file belongs to this user and no one else may write it: a file that someone
/// else left in a folder must not run commands because the editor was started there.
bool is_trusted(const struct stat& status) {
    return status.st_uid == geteuid() && (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

/// Whether only root may change what the folder holds: whatever is in it, root put there.
bool is_system_folder(const std::string& folder) {
    struct stat status {};
    return stat(host_path(folder.c_str()).c_str(), &status) == 0 && S_ISDIR(status.st_mode) &&
           status.st_uid == 0 && (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

/// "../share/pelmo/" beside the running program; empty when the program cannot be found.
std::string folder_beside_program() {
    std::error_code error;
    const std::filesystem::path program =
        std::filesystem::read_symlink(host_path("/proc/self/exe"), error);
    if (error || !program.has_parent_path()) return {};
    std::filesystem::path folder = program.parent_path().parent_path() / "share" / "pelmo";
    return folder.string() + '/';
}

/// Writes `prefix` and `file_name` into `path` when the whole name fits.
bool make_path(char* path, const std::string& prefix, const char* file_name) {
    const std::string name = prefix + file_name;
    if (name.size() >= static_cast<std::size_t>(FILE_NAME_SIZE)) return false;
    copy_text(path, FILE_NAME_SIZE, name.c_str());
    return true;
}

/// A folder where files are looked for, as a prefix of their names, and whether a start-up file
/// found there runs only when it is the user's own.
struct Place {
    std::string prefix;
    bool own_files_only;
};

/// The search path, in its order of attempts. The current folder and a system folder that
/// others than root may change can hold a file someone else left there.
std::vector<Place> search_path() {
    std::vector<Place> places;
    places.push_back({"./", true});
    for (const std::string& folder :
         {std::string("/etc/pelmo/"), folder_beside_program(), std::string("/usr/share/pelmo/")}) {
        // The program's folder is empty when it is unknown.
        if (!folder.empty()) places.push_back({folder, !is_system_folder(folder)});
    }
    places.push_back({"", true});
    return places;
}

/// The name to open for the target of the link open as `link_fd` at `link_path`: a relative
/// target lies in the link's folder. Empty when the target cannot be read.
std::string link_target(int link_fd, const std::string& link_path) {
    std::array<char, FILE_NAME_SIZE> target{};
    const ssize_t length = readlinkat(link_fd, "", target.data(), target.size());
    if (length <= 0 || static_cast<std::size_t>(length) == target.size()) return {};
    std::string name(target.data(), static_cast<std::size_t>(length));
    const std::size_t slash = link_path.rfind('/');
    if (name.front() == '/' || slash == std::string::npos) return name;
    return link_path.substr(0, slash + 1) + name;
}

/// Opens `path` for reading, following a symbolic link there; `own_link` is false when the name
/// is a link that is not the user's. The link is judged and followed through one descriptor of
/// its own: looked at twice by its name, it could be two different links.
int open_through_own_link(const std::string& path, bool& own_link) {
    own_link = true;
    int fd = open(path.c_str(), OPEN_FLAGS | O_NOFOLLOW);
    if (fd >= 0 || errno != ELOOP) return fd;
    const int link_fd = open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (link_fd < 0) return -1;
    struct stat link {};
    if (fstat(link_fd, &link) == 0 && S_ISLNK(link.st_mode)) {
        own_link = link.st_uid == geteuid();
        const std::string target = link_target(link_fd, path);
        if (!target.empty()) fd = open(target.c_str(), OPEN_FLAGS);
    }
    close(link_fd);
    return fd;
}

enum class Found { NONE, REFUSED, OPENED };

/// Opens the start-up file at `path` into `fd`, once, and judges that very open file, so that
/// the file judged is the file that runs. It must be a regular file; with `own_only`, also the
/// user's own, which no one else may write, and reached through no link but the user's own.
Found open_startup_file(const char* path, bool own_only, int& fd) {
    bool own_link = true;
    fd = open_through_own_link(host_path(path), own_link);
    if (fd < 0) return Found::NONE;
    struct stat status {};
    const bool regular = fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
    const bool refused = own_only && !(own_link && is_trusted(status));
    if (regular && !refused) return Found::OPENED;
    close(fd);
    fd = -1;
    return regular ? Found::REFUSED : Found::NONE;
}

/// Runs the file of command lines `file_name` in a buffer of its own. `fd` is the file already
/// open for reading, which is what is read, or -1 to open the name.
int run_command_file(const char* file_name, int fd) {
    char name[BUFFER_NAME_SIZE];
    buffer_name_from_path(name, file_name);
    int status = FALSE;
    Buffer* bp = nullptr;
    {
        const LentDescriptor opened(file_name, fd);
        const bool made_for_the_run = lookup_buffer(name, false, 0) == nullptr;
        bp = lookup_buffer(name, true, 0);
        if (bp == nullptr) return FALSE;
        // A buffer that only holds the file while it runs keeps no undo history.
        if (made_for_the_run) bp->history.reset();
        bp->modes = MODE_VIEW;
        Buffer* previous = editor.current_buffer;
        editor.current_buffer = bp;
        status = load_buffer_file(file_name);
        editor.current_buffer = previous;
    }
    if (status != TRUE) return status;
    status = run_buffer(bp);
    if (status != TRUE) return status;
    if (bp->window_count == 0) remove_buffer(bp);
    return TRUE;
}

}  // namespace

Command find_command(const char* name) {
    for (const CommandEntry& entry : COMMAND_TABLE) {
        if (std::strcmp(entry.name, name) == 0) return entry.command;
    }
    return nullptr;
}

const char* command_name(Command command) {
    for (const CommandEntry& entry : COMMAND_TABLE) {
        if (entry.command == command) return entry.name;
    }
    return nullptr;
}

int next_token(char* out, int capacity) {
    const char* pending = editor.pending_command_line;
    const char* p = pending;
    while (is_blank(static_cast<unsigned char>(*p))) ++p;
    const char* start = p;
    const char* end = nullptr;
    if (*p == '"') {
        start = ++p;
        while (*p != '\0' && *p != '"') ++p;
        end = p;
        if (*p == '"') ++p;
    } else {
        while (*p != '\0' && !is_blank(static_cast<unsigned char>(*p))) ++p;
        end = p;
    }
    std::size_t length = static_cast<std::size_t>(end - start);
    if (length > static_cast<std::size_t>(capacity - 1))
        length = static_cast<std::size_t>(capacity - 1);
    std::memcpy(out, start, length);
    out[length] = '\0';
    std::memmove(editor.pending_command_line, p, std::strlen(p) + 1);
    return TRUE;
}

int run_command_line(const char* text) {
    copy_text(editor.pending_command_line, COMMAND_LINE_SIZE, text);
    char token[COMMAND_LINE_SIZE];
    next_token(token, COMMAND_LINE_SIZE);
    int f = FALSE;
    int n = 1;
    if ((token[0] >= '0' && token[0] <= '9') || token[0] == '-') {
        f = TRUE;
        n = numeric_argument(token);
        next_token(token, COMMAND_LINE_SIZE);
    }
    const Command command = find_command(token);
    if (command == nullptr) {
        write_message("[No such Function]");
        return FALSE;
    }
    const bool saved_mode = editor.command_line_mode;
    editor.command_line_mode = true;
    const int status = command(f, n);
    editor.command_line_mode = saved_mode;
    return status;
}

int run_buffer(Buffer* bp) {
    if (command_files->run_depth >= RUN_DEPTH_MAX) {
        write_message("[Command files nested too deeply]");
        return FALSE;
    }
    ++command_files->run_depth;
    const DeletionWatch watch(bp);
    int status = TRUE;
    // The lines are followed by their position, not by pointer: a command may change or free
    // the very lines being run.
    int index = 0;
    int too_long = -1;  // the index of the first line too long to run
    for (Line* lp = bp->header->next(); lp != bp->header; ++index) {
        if (is_comment(lp) || lp->used >= COMMAND_LINE_SIZE) {
            // Cut short, a line would run something it does not say: it does not run at all.
            if (!is_comment(lp) && too_long < 0) too_long = index;
            lp = lp->next();
            continue;
        }
        char text[COMMAND_LINE_SIZE];
        std::memcpy(text, lp->text(), static_cast<std::size_t>(lp->used));
        text[lp->used] = '\0';
        status = run_command_line(text);
        if (watch.buffer_deleted()) {
            if (status == TRUE) write_message("[Command buffer was deleted]");
            status = status == TRUE ? FALSE : status;
            break;
        }
        if (status != TRUE) {
            show_failing_line(bp, nth_text_line(bp, index));
            break;
        }
        lp = nth_text_line(bp, index + 1);
    }
    --command_files->run_depth;
    if (status == TRUE && too_long >= 0) return report_long_line(bp, too_long);
    return status;
}

int run_file(const char* file_name) {
    return run_command_file(file_name, -1);
}

bool find_on_search_path(const char* file_name, char* path) {
    for (const Place& place : search_path()) {
        if (make_path(path, place.prefix, file_name) && is_readable_file(path)) return true;
    }
    return false;
}

int run_startup_file() {
    command_files->skipped_startup_file[0] = '\0';
    std::vector<Place> places;
    if (const char* home = std::getenv("HOME")) places.push_back({std::string(home) + '/', true});
    for (Place& place : search_path()) places.push_back(std::move(place));
    char path[FILE_NAME_SIZE];
    for (const Place& place : places) {
        if (!make_path(path, place.prefix, STARTUP_FILE_NAME)) continue;
        int fd = -1;
        const Found found = open_startup_file(path, place.own_files_only, fd);
        if (found == Found::OPENED) return run_command_file(path, fd);
        // The first file skipped is the one the user most likely meant to run.
        if (found == Found::REFUSED && command_files->skipped_startup_file[0] == '\0') {
            copy_text(command_files->skipped_startup_file, FILE_NAME_SIZE, path);
        }
    }
    return TRUE;
}

void report_skipped_startup_file() {
    if (command_files->skipped_startup_file[0] == '\0') return;
    write_message("[Skipped %s: not yours or writable by others]",
                  command_files->skipped_startup_file);
}

int execute_command_line(int, int) {
    char line[COMMAND_LINE_SIZE];
    const int status = prompt_reply(": ", line, COMMAND_LINE_SIZE);
    if (status != TRUE) return status;
    return run_command_line(line);
}

int execute_buffer(int, int n) {
    char name[BUFFER_NAME_SIZE];
    int status = prompt_reply("Execute buffer: ", name, BUFFER_NAME_SIZE);
    if (status != TRUE) return status;
    Buffer* bp = lookup_buffer(name, false, 0);
    if (bp == nullptr) return FALSE;
    for (; n > 0; --n) {
        status = run_buffer(bp);
        if (status != TRUE) return status;
    }
    return TRUE;
}

int execute_file(int, int n) {
    // A file name reply is as long as a path may be, not cut to a different file's name.
    char file_name[FILE_NAME_SIZE];
    int status = prompt_reply("File to execute: ", file_name, FILE_NAME_SIZE);
    if (status != TRUE) return status;
    for (; n > 0; --n) {
        status = run_file(file_name);
        if (status != TRUE) return status;
    }
    return TRUE;
}

}  // namespace pelmo
