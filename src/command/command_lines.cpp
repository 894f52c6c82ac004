// Command lines, the command-name table, command buffers and files, and the start-up file.
#include "command/command_lines.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "buffers/buffer.hpp"
#include "buffers/window.hpp"
#include "command/bind_commands.hpp"
#include "command/macro.hpp"
#include "command/main_loop.hpp"
#include "display/message.hpp"
#include "edit/insert_delete.hpp"
#include "edit/motion.hpp"
#include "edit/region.hpp"
#include "edit/words.hpp"
#include "files/file_commands.hpp"
#include "host/host_path.hpp"
#include "search/replace.hpp"
#include "search/search.hpp"
#include "shell/shell.hpp"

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
    {"view-file",                 view_file                },
    {"write-file",                write_file               },
    {"yank",                      yank                     },
});

namespace {

constexpr int COMMAND_LINE_SIZE = sizeof editor.pending_command_line;
constexpr const char* STARTUP_FILE_NAME = "pelmo.rc";
// Command files that run command files nest this deep at most: a file or buffer that runs
// itself would otherwise recurse until the stack runs out.
constexpr int RUN_DEPTH_MAX = 16;

int run_depth = 0;
// A start-up file in the current folder that was not run. Its note is written once start-up
// is over: the first complete redraw would wipe it, and reading the first file would cover it.
char skipped_startup_file[FILE_NAME_SIZE] = {};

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

bool is_listed(const Buffer* bp) {
    for (const Buffer* b = editor.buffer_list; b != nullptr; b = b->next) {
        if (b == bp) return true;
    }
    return false;
}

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
        wp->dot_line = line;
        wp->dot_offset = 0;
        wp->redraw |= REDRAW_HARD;
    }
    bp->dot_line = line;
    bp->dot_offset = 0;
}

/// Whether `path` is a regular file this process can read. Anything else, a directory, a
/// fifo, a file it may not read, counts as absent on the search path, without a message.
bool is_readable_file(const std::string& path, struct stat& status) {
    const int fd = open(host_path(path.c_str()).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    const bool regular = fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
    close(fd);
    return regular;
}

/// Whether the file belongs to this user and no one else may write it: a file that someone
/// else left in a folder must not run commands because the editor was started there.
bool is_trusted(const struct stat& status) {
    return status.st_uid == geteuid() && (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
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

/// The search path, in its order of attempts. With `safe_form`, a copy in the current folder
/// that is not the user's own, or that others may write, is skipped and noted.
bool search_path_find(const char* file_name, char* path, bool safe_form) {
    struct Folder {
        std::string prefix;
        bool current;  // the folder the editor was started in
    };
    const std::string program_folder = folder_beside_program();
    const Folder folders[] = {
        {"./",                true },
        {"/etc/pelmo/",       false},
        {program_folder,      false},
        {"/usr/share/pelmo/", false},
        {"",                  true },
    };
    bool current_refused = false;
    for (const Folder& folder : folders) {
        // An empty prefix names the current folder; the program's folder is empty when unknown.
        if (folder.prefix.empty() && !folder.current) continue;
        // Both current-folder steps name the same file: one refusal is enough.
        if (folder.current && current_refused) continue;
        struct stat status {};
        if (!make_path(path, folder.prefix, file_name) || !is_readable_file(path, status)) {
            continue;
        }
        if (safe_form && folder.current && !is_trusted(status)) {
            copy_text(skipped_startup_file, FILE_NAME_SIZE, path);
            current_refused = true;
            continue;
        }
        return true;
    }
    return false;
}

/// "pelmo.rc" in the home folder, when HOME is set and the file is there.
bool find_home_startup_file(char* path) {
    const char* home = std::getenv("HOME");
    if (home == nullptr) return false;
    struct stat status {};
    return make_path(path, std::string(home) + '/', STARTUP_FILE_NAME) &&
           is_readable_file(path, status);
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
    while (*p == ' ' || *p == '\t') ++p;
    const char* start = p;
    const char* end = nullptr;
    if (*p == '"') {
        start = ++p;
        while (*p != '\0' && *p != '"') ++p;
        end = p;
        if (*p == '"') ++p;
    } else {
        while (*p != '\0' && *p != ' ' && *p != '\t') ++p;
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
    if (run_depth >= RUN_DEPTH_MAX) {
        write_message("[Command files nested too deeply]");
        return FALSE;
    }
    ++run_depth;
    int status = TRUE;
    // The lines are followed by their position, not by pointer: a command may change or free
    // the very lines being run.
    int index = 0;
    for (Line* lp = bp->header->next(); lp != bp->header; ++index) {
        char text[COMMAND_LINE_SIZE];
        const int length = lp->used < COMMAND_LINE_SIZE - 1 ? lp->used : COMMAND_LINE_SIZE - 1;
        std::memcpy(text, lp->text(), static_cast<std::size_t>(length));
        text[length] = '\0';
        if (text[0] == '\0' || text[0] == ';') {
            lp = lp->next();
            continue;
        }
        status = run_command_line(text);
        if (!is_listed(bp)) {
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
    --run_depth;
    return status;
}

int run_file(const char* file_name) {
    char name[BUFFER_NAME_SIZE];
    buffer_name_from_path(name, file_name);
    Buffer* bp = lookup_buffer(name, true, 0);
    if (bp == nullptr) return FALSE;
    bp->modes = MODE_VIEW;
    Buffer* previous = editor.current_buffer;
    editor.current_buffer = bp;
    int status = load_buffer_file(file_name);
    editor.current_buffer = previous;
    if (status != TRUE) return status;
    status = run_buffer(bp);
    if (status != TRUE) return status;
    if (bp->window_count == 0) remove_buffer(bp);
    return TRUE;
}

bool find_on_search_path(const char* file_name, char* path) {
    return search_path_find(file_name, path, false);
}

int run_startup_file() {
    skipped_startup_file[0] = '\0';
    char path[FILE_NAME_SIZE];
    if (find_home_startup_file(path) || search_path_find(STARTUP_FILE_NAME, path, true)) {
        return run_file(path);
    }
    return TRUE;
}

void reset_command_files() {
    run_depth = 0;
    skipped_startup_file[0] = '\0';
}

void report_skipped_startup_file() {
    if (skipped_startup_file[0] == '\0') return;
    write_message("[Skipped %s: not yours or writable by others]", skipped_startup_file);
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
