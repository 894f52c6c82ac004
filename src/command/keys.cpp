/*
 * Turns the terminal's bytes into key codes and keeps the table that maps those codes to commands.
 * The default bindings are a compile-time array, checked for their count and for duplicate codes,
 * and copied into the live session table whenever a KeyTable is built. Lookups scan the live table
 * from its first slot and stop at the first slot without a command, so bindings must stay packed
 * ahead of that terminator. read_key folds a run of 0 bytes into the special flag, turns ESC into
 * the meta flag on the key that read_key_after_prefix reads next, and maps bytes 1 to 31 to
 * control codes.
 */
#include "command/keys.hpp"

#include <algorithm>

#include "buffers/buffer.hpp"
#include "buffers/window.hpp"
#include "command/bind_commands.hpp"
#include "command/macro.hpp"
#include "command/main_loop.hpp"
#include "display/terminal.hpp"
#include "edit/insert_delete.hpp"
#include "edit/motion.hpp"
#include "edit/region.hpp"
#include "edit/undo.hpp"
#include "edit/words.hpp"
#include "files/file_commands.hpp"
#include "search/replace.hpp"
#include "search/search.hpp"
#include "shell/shell.hpp"

namespace pelmo {

namespace {

// The order here is the table's starting slot order. A command may appear under several codes, as
// set_mark does on both FN^C and M-space, but no code may appear twice.
constexpr KeyBinding DEFAULT_BINDINGS[] = {
    {KEY_SPECIAL | KEY_CONTROL | 'C', set_mark                 }, //   1 FN^C (Ctrl-2)
    {KEY_CONTROL | 'A',               beginning_of_line        }, //   2 ^A
    {KEY_CONTROL | 'B',               backward_character       }, //   3 ^B
    {KEY_CONTROL | 'C',               bind_to_key              }, //   4 ^C
    {KEY_CONTROL | 'D',               delete_next_character    }, //   5 ^D
    {KEY_CONTROL | 'E',               end_of_line              }, //   6 ^E
    {KEY_CONTROL | 'F',               forward_character        }, //   7 ^F
    {KEY_CONTROL | 'G',               abort_command            }, //   8 ^G
    {KEY_CONTROL | 'H',               delete_previous_character}, //   9 ^H
    {KEY_CONTROL | 'I',               handle_tab               }, //  10 ^I
    {KEY_CONTROL | 'J',               newline_and_indent       }, //  11 ^J
    {KEY_CONTROL | 'K',               kill_to_end_of_line      }, //  12 ^K
    {KEY_CONTROL | 'L',               clear_and_redraw         }, //  13 ^L
    {KEY_CONTROL | 'M',               newline                  }, //  14 ^M
    {KEY_CONTROL | 'N',               next_line                }, //  15 ^N
    {KEY_CONTROL | 'O',               open_line                }, //  16 ^O
    {KEY_CONTROL | 'P',               previous_line            }, //  17 ^P
    {KEY_CONTROL | 'Q',               quote_character          }, //  18 ^Q
    {KEY_CONTROL | 'R',               search_reverse           }, //  19 ^R
    {KEY_CONTROL | 'S',               search_forward           }, //  20 ^S
    {KEY_CONTROL | 'T',               transpose_characters     }, //  21 ^T
    {KEY_CONTROL | 'V',               next_page                }, //  22 ^V
    {KEY_CONTROL | 'W',               kill_region              }, //  23 ^W
    {KEY_CONTROL | 'Y',               yank                     }, //  24 ^Y
    {KEY_CONTROL | 'Z',               quick_exit               }, //  25 ^Z
    {KEY_CX | KEY_CONTROL | '^',      grow_window              }, //  26 ^X^^
    {KEY_CX | KEY_CONTROL | 'B',      list_buffers             }, //  27 ^X^B
    {KEY_CX | KEY_CONTROL | 'C',      exit_pelmo               }, //  28 ^X^C
    {KEY_CX | KEY_CONTROL | 'D',      describe_bindings        }, //  29 ^X^D
    {KEY_CX | KEY_CONTROL | 'F',      find_file                }, //  30 ^X^F
    {KEY_CX | KEY_CONTROL | 'I',      insert_file              }, //  31 ^X^I
    {KEY_CX | KEY_CONTROL | 'L',      case_region_lower        }, //  32 ^X^L
    {KEY_CX | KEY_CONTROL | 'M',      delete_mode              }, //  33 ^X^M
    {KEY_CX | KEY_CONTROL | 'N',      move_window_down         }, //  34 ^X^N
    {KEY_CX | KEY_CONTROL | 'O',      delete_blank_lines       }, //  35 ^X^O
    {KEY_CX | KEY_CONTROL | 'P',      move_window_up           }, //  36 ^X^P
    {KEY_CX | KEY_CONTROL | 'R',      read_file                }, //  37 ^X^R
    {KEY_CX | KEY_CONTROL | 'S',      save_file                }, //  38 ^X^S
    {KEY_CX | KEY_CONTROL | 'U',      case_region_upper        }, //  39 ^X^U
    {KEY_CX | KEY_CONTROL | 'V',      view_file                }, //  40 ^X^V
    {KEY_CX | KEY_CONTROL | 'W',      write_file               }, //  41 ^X^W
    {KEY_CX | KEY_CONTROL | 'X',      exchange_point_and_mark  }, //  42 ^X^X
    {KEY_CX | KEY_CONTROL | 'Z',      shrink_window            }, //  43 ^X^Z
    {KEY_CX | '?',                    describe_key             }, //  44 ^X?
    {KEY_CX | '!',                    shell_command            }, //  45 ^X!
    {KEY_CX | '=',                    buffer_position          }, //  46 ^X=
    {KEY_CX | '(',                    begin_macro              }, //  47 ^X(
    {KEY_CX | ')',                    end_macro                }, //  48 ^X)
    {KEY_CX | '1',                    delete_other_windows     }, //  49 ^X1
    {KEY_CX | '2',                    split_current_window     }, //  50 ^X2
    {KEY_CX | 'B',                    select_buffer            }, //  51 ^XB
    {KEY_CX | 'C',                    sub_shell                }, //  52 ^XC
    {KEY_CX | 'E',                    execute_macro            }, //  53 ^XE
    {KEY_CX | 'F',                    set_fill_column          }, //  54 ^XF
    {KEY_CX | 'K',                    delete_buffer            }, //  55 ^XK
    {KEY_CX | 'M',                    add_mode                 }, //  56 ^XM
    {KEY_CX | 'N',                    change_file_name         }, //  57 ^XN
    {KEY_CX | 'O',                    next_window              }, //  58 ^XO
    {KEY_CX | 'P',                    previous_window          }, //  59 ^XP
    {KEY_CX | 'S',                    save_file                }, //  60 ^XS
    {KEY_CX | 'Z',                    grow_window              }, //  61 ^XZ
    {KEY_META | KEY_CONTROL | 'C',    unbind_key               }, //  62 M-^C
    {KEY_META | KEY_CONTROL | 'H',    delete_previous_word     }, //  63 M-^H
    {KEY_META | KEY_CONTROL | 'L',    redraw_display           }, //  64 M-^L
    {KEY_META | KEY_CONTROL | 'N',    name_buffer              }, //  65 M-^N
    {KEY_META | KEY_CONTROL | 'R',    query_replace_string     }, //  66 M-^R
    {KEY_META | KEY_CONTROL | 'V',    scroll_next_down         }, //  67 M-^V
    {KEY_META | KEY_CONTROL | 'Z',    scroll_next_up           }, //  68 M-^Z
    {KEY_META | ' ',                  set_mark                 }, //  69 M-space
    {KEY_META | '?',                  help                     }, //  70 M-?
    {KEY_META | '!',                  redraw_display           }, //  71 M-!
    {KEY_META | '>',                  end_of_file              }, //  72 M->
    {KEY_META | '<',                  beginning_of_file        }, //  73 M-<
    {KEY_META | 'B',                  previous_word            }, //  74 M-B
    {KEY_META | 'C',                  case_word_capitalize     }, //  75 M-C
    {KEY_META | 'D',                  delete_next_word         }, //  76 M-D
    {KEY_META | 'F',                  next_word                }, //  77 M-F
    {KEY_META | 'G',                  goto_line                }, //  78 M-G
    {KEY_META | 'K',                  erase_current_buffer     }, //  79 M-K
    {KEY_META | 'L',                  case_word_lower          }, //  80 M-L
    {KEY_META | 'N',                  next_paragraph           }, //  81 M-N
    {KEY_META | 'P',                  previous_paragraph       }, //  82 M-P
    {KEY_META | 'Q',                  fill_paragraph           }, //  83 M-Q
    {KEY_META | 'R',                  replace_string           }, //  84 M-R
    {KEY_META | 'U',                  case_word_upper          }, //  85 M-U
    {KEY_META | 'V',                  previous_page            }, //  86 M-V
    {KEY_META | 'W',                  copy_region              }, //  87 M-W
    {KEY_META | 'X',                  execute_named_command    }, //  88 M-X
    {KEY_META | 'Z',                  quick_exit               }, //  89 M-Z
    {KEY_META | '~',                  mark_buffer_unmodified   }, //  90 M-~
    {KEY_SPECIAL | 'G',               beginning_of_file        }, //  91 FNG (Home)
    {KEY_SPECIAL | 'H',               previous_line            }, //  92 FNH (Up)
    {KEY_SPECIAL | 'I',               previous_page            }, //  93 FNI (PgUp)
    {KEY_SPECIAL | 'K',               backward_character       }, //  94 FNK (Left)
    {KEY_SPECIAL | 'M',               forward_character        }, //  95 FNM (Right)
    {KEY_SPECIAL | 'O',               end_of_file              }, //  96 FNO (End)
    {KEY_SPECIAL | 'P',               next_line                }, //  97 FNP (Down)
    {KEY_SPECIAL | 'Q',               next_page                }, //  98 FNQ (PgDn)
    {KEY_SPECIAL | 'R',               open_line                }, //  99 FNR (Ins)
    {KEY_SPECIAL | 'S',               delete_next_character    }, // 100 FNS (Del)
    {KEY_SPECIAL | 's',               previous_word            }, // 101 FNs (Ctrl-Left)
    {KEY_SPECIAL | 't',               next_word                }, // 102 FNt (Ctrl-Right)
    {KEY_SPECIAL | 132,               previous_paragraph       }, // 103 Ctrl-PgUp
    {KEY_SPECIAL | 'v',               next_paragraph           }, // 104 FNv (Ctrl-PgDn)
    {KEY_CONTROL | '_',               undo                     }, // 105 ^_ (Ctrl-/)
    {KEY_CX | 'U',                    undo                     }, // 106 ^XU
    {KEY_META | '_',                  redo                     }, // 107 M-_
};
// Fails the build when entries are added or removed without changing DEFAULT_BINDING_COUNT to
// match.
static_assert(std::size(DEFAULT_BINDINGS) == DEFAULT_BINDING_COUNT);

// Compares every pair at compile time. A duplicate code would leave the later entry unreachable,
// since binding_slot returns the first match.
consteval bool codes_are_unique() {
    for (std::size_t i = 0; i < std::size(DEFAULT_BINDINGS); ++i) {
        for (std::size_t j = i + 1; j < std::size(DEFAULT_BINDINGS); ++j) {
            if (DEFAULT_BINDINGS[i].code == DEFAULT_BINDINGS[j].code) return false;
        }
    }
    return true;
}
static_assert(codes_are_unique());

// Maps a control byte to its letter form: byte 1 gives KEY_CONTROL | 65, the same code as
// KEY_CONTROL | 'A', so ^A from the terminal matches the table's ^A entry.
int control_key(int c) {
    return KEY_CONTROL | (c + 64);
}

}  // namespace

// The slots past the defaults keep their value-initialized empty binding, so the slot right after
// the last default is the terminator.
KeyTable::KeyTable() {
    std::copy(std::begin(DEFAULT_BINDINGS), std::end(DEFAULT_BINDINGS), slots.begin());
}

// The live table that every lookup in this file reads; reset_key_table replaces its whole
// contents.
SessionState<KeyTable> key_table;

// Any binding added or removed since start-up is lost, because the whole table is overwritten by a
// newly constructed one.
void reset_key_table() {
    *key_table = KeyTable{};
}

// Linear scan from slot 0 that ends at the first slot with no command, so a binding stored past
// such a gap is never found. For example, KEY_CONTROL | 'A' gives slot 1 in the default table,
// since FN^C holds slot 0.
int binding_slot(int code) {
    for (int slot = 0; slot < KEY_TABLE_SIZE; ++slot) {
        const KeyBinding& binding = key_table->slots[static_cast<std::size_t>(slot)];
        if (binding.command == nullptr) break;
        if (binding.code == code) return slot;
    }
    return -1;
}

// Counts the slots before the terminator. A table filled to its last slot has no terminator, and
// the count then stops at KEY_TABLE_SIZE.
int binding_count() {
    int count = 0;
    while (count < KEY_TABLE_SIZE &&
           key_table->slots[static_cast<std::size_t>(count)].command != nullptr)
        ++count;
    return count;
}

// Shares binding_slot's scan, so it sees the same first match and stops at the same terminator.
Command find_binding(int code) {
    const int slot = binding_slot(code);
    return slot < 0 ? nullptr : key_table->slots[static_cast<std::size_t>(slot)].command;
}

int read_key() {
    // A 0 byte announces an extended key; a run of them announces it no differently.
    int c = term().get_char();
    // Set only when at least one 0 byte came first; it is then ORed into whatever key follows.
    int special = 0;
    while (c == 0) {
        special = KEY_SPECIAL;
        c = term().get_char();
    }
    // Checked before any flag is added, so an ended session yields KEY_SESSION_ENDED even after a
    // run of 0 bytes.
    if (c == SESSION_ENDED) return KEY_SESSION_ENDED;
    // ESC makes the next key a meta key. Letters are folded by read_key_after_prefix, so ESC b and
    // ESC B both give KEY_META | 'B', and ESC followed by byte 8 gives KEY_META | KEY_CONTROL |
    // 'H', the M-^H entry.
    if (c == 27) {
        const int key = read_key_after_prefix();
        if (key == KEY_SESSION_ENDED) return key;
        // No extended key sends a whole character.
        return is_whole_char(key) ? with_flags(key, KEY_META) : special | KEY_META | key;
    }
    // A whole character gets no flags here, since its code already holds WHOLE_CHAR and the code
    // point.
    if (is_whole_char(c)) return c;
    // Byte 27 was handled above, so this covers every other control byte. A preceding 0 byte adds
    // KEY_SPECIAL: 0 then 3 gives KEY_SPECIAL | KEY_CONTROL | 'C', the FN^C entry.
    if (c >= 1 && c <= 31) return special | control_key(c);
    // Other bytes pass through with no case folding, so an unprefixed 'a' stays 'a', unlike a
    // letter read after a prefix.
    return special | c;
}

// Reads the key after ESC or ^X. Letters are folded to upper case before the control check, so ^X
// b and ^X B both reach the ^XB entry once the caller adds KEY_CX.
int read_key_after_prefix() {
    int c = term().get_char();
    if (c == SESSION_ENDED) return KEY_SESSION_ENDED;
    if (c >= 'a' && c <= 'z') c -= 'a' - 'A';
    // Byte 0 falls in this range here, unlike in read_key, and gives KEY_CONTROL | '@'. Any other
    // value comes back unchanged.
    if (c >= 0 && c <= 31) return control_key(c);
    return c;
}

}  // namespace pelmo
