#include "command/keys.hpp"

#include <gtest/gtest.h>

#include <string>

#include "buffers/buffer.hpp"
#include "buffers/window.hpp"
#include "command/bind_commands.hpp"
#include "command/command_lines.hpp"
#include "command/macro.hpp"
#include "command/main_loop.hpp"
#include "edit/insert_delete.hpp"
#include "edit/motion.hpp"
#include "edit/region.hpp"
#include "edit/words.hpp"
#include "files/file_commands.hpp"
#include "search/replace.hpp"
#include "search/search.hpp"
#include "shell/shell.hpp"
#include "support/editor_fixture.hpp"

namespace pelmo::test {
namespace {

using namespace std::string_literals;

class KeyInput : public EditorTest {
protected:
    /// A command key as the main loop composes it: a ^X takes one more key with KEY_CX.
    std::uint16_t command_key() {
        const std::uint16_t key = read_key();
        if (key != (KEY_CONTROL | 'X')) return key;
        return static_cast<std::uint16_t>(KEY_CX | read_key_after_prefix());
    }
};

TEST_F(KeyInput, BytesDecodeToKeyCodes) {
    const struct {
        std::string bytes;
        std::uint16_t code;
        Command command;
    } cases[] = {
        {"\x01"s,       0x0141, beginning_of_line        },
        {"\x08"s,       0x0148, delete_previous_character},
        {"\x09"s,       0x0149, handle_tab               },
        {"\x0d"s,       0x014D, newline                  },
        {"\x1b\x03"s,   0x0343, unbind_key               },
        {"\x1b "s,      0x0220, set_mark                 },
        {"\x1b\x1b"s,   0x035B, nullptr                  },
        {"\x1b"
         "f"s, 0x0246, next_word                },
        {"\x1b"
         "F"s, 0x0246, next_word                },
        {"f"s,          'f',    nullptr                  },
        {"\x18\x06"s,   0x0546, find_file                },
        {"\x18s"s,      0x0453, save_file                },
        {"\x18S"s,      0x0453, save_file                },
        {"\0\x48"s,     0x0848, previous_line            },
        {"\0\x84"s,     0x0884, previous_paragraph       },
        {"\0\x03"s,     0x0943, set_mark                 },
        {"\x7f"s,       0x007F, nullptr                  },
        {"\xff"s,       0x00FF, nullptr                  },
    };
    for (const auto& c : cases) {
        terminal.add_keys(c.bytes);
        const std::uint16_t code = command_key();
        EXPECT_EQ(code, c.code) << testing::PrintToString(c.bytes);
        EXPECT_EQ(find_binding(code), c.command) << testing::PrintToString(c.bytes);
        EXPECT_EQ(terminal.keys_left(), 0u) << testing::PrintToString(c.bytes);
    }
}

TEST_F(KeyInput, ExtendedKeyAfterEscArrivesAsTwoKeys) {
    terminal.add_keys("\x1b\0\x48"s);
    EXPECT_EQ(read_key(), KEY_META | KEY_CONTROL | '@');
    EXPECT_EQ(read_key(), 'H') << "the scan code comes as a plain character";
}

TEST(DefaultBindings, AreTheDocumentedTableInOrder) {
    const KeyBinding expected[] = {
        {0x0943, set_mark                 }, // 1 FN^C (Ctrl-2)
        {0x0141, beginning_of_line        }, // 2 ^A
        {0x0142, backward_character       }, // 3 ^B
        {0x0143, bind_to_key              }, // 4 ^C
        {0x0144, delete_next_character    }, // 5 ^D
        {0x0145, end_of_line              }, // 6 ^E
        {0x0146, forward_character        }, // 7 ^F
        {0x0147, abort_command            }, // 8 ^G
        {0x0148, delete_previous_character}, // 9 ^H
        {0x0149, handle_tab               }, // 10 ^I
        {0x014A, newline_and_indent       }, // 11 ^J
        {0x014B, kill_to_end_of_line      }, // 12 ^K
        {0x014C, clear_and_redraw         }, // 13 ^L
        {0x014D, newline                  }, // 14 ^M
        {0x014E, next_line                }, // 15 ^N
        {0x014F, open_line                }, // 16 ^O
        {0x0150, previous_line            }, // 17 ^P
        {0x0151, quote_character          }, // 18 ^Q
        {0x0152, search_reverse           }, // 19 ^R
        {0x0153, search_forward           }, // 20 ^S
        {0x0154, transpose_characters     }, // 21 ^T
        {0x0156, next_page                }, // 22 ^V
        {0x0157, kill_region              }, // 23 ^W
        {0x0159, yank                     }, // 24 ^Y
        {0x015A, quick_exit               }, // 25 ^Z
        {0x055E, grow_window              }, // 26 ^X^^
        {0x0542, list_buffers             }, // 27 ^X^B
        {0x0543, exit_pelmo               }, // 28 ^X^C
        {0x0544, describe_bindings        }, // 29 ^X^D
        {0x0546, find_file                }, // 30 ^X^F
        {0x0549, insert_file              }, // 31 ^X^I
        {0x054C, case_region_lower        }, // 32 ^X^L
        {0x054D, delete_mode              }, // 33 ^X^M
        {0x054E, move_window_down         }, // 34 ^X^N
        {0x054F, delete_blank_lines       }, // 35 ^X^O
        {0x0550, move_window_up           }, // 36 ^X^P
        {0x0552, read_file                }, // 37 ^X^R
        {0x0553, save_file                }, // 38 ^X^S
        {0x0555, case_region_upper        }, // 39 ^X^U
        {0x0556, view_file                }, // 40 ^X^V
        {0x0557, write_file               }, // 41 ^X^W
        {0x0558, exchange_point_and_mark  }, // 42 ^X^X
        {0x055A, shrink_window            }, // 43 ^X^Z
        {0x043F, describe_key             }, // 44 ^X?
        {0x0421, shell_command            }, // 45 ^X!
        {0x043D, buffer_position          }, // 46 ^X=
        {0x0428, begin_macro              }, // 47 ^X(
        {0x0429, end_macro                }, // 48 ^X)
        {0x0431, delete_other_windows     }, // 49 ^X1
        {0x0432, split_current_window     }, // 50 ^X2
        {0x0442, select_buffer            }, // 51 ^XB
        {0x0443, sub_shell                }, // 52 ^XC
        {0x0445, execute_macro            }, // 53 ^XE
        {0x0446, set_fill_column          }, // 54 ^XF
        {0x044B, delete_buffer            }, // 55 ^XK
        {0x044D, add_mode                 }, // 56 ^XM
        {0x044E, change_file_name         }, // 57 ^XN
        {0x044F, next_window              }, // 58 ^XO
        {0x0450, previous_window          }, // 59 ^XP
        {0x0453, save_file                }, // 60 ^XS
        {0x045A, grow_window              }, // 61 ^XZ
        {0x0343, unbind_key               }, // 62 M-^C
        {0x0348, delete_previous_word     }, // 63 M-^H
        {0x034C, redraw_display           }, // 64 M-^L
        {0x034E, name_buffer              }, // 65 M-^N
        {0x0352, query_replace_string     }, // 66 M-^R
        {0x0356, scroll_next_down         }, // 67 M-^V
        {0x035A, scroll_next_up           }, // 68 M-^Z
        {0x0220, set_mark                 }, // 69 M-space
        {0x023F, help                     }, // 70 M-?
        {0x0221, redraw_display           }, // 71 M-!
        {0x023E, end_of_file              }, // 72 M->
        {0x023C, beginning_of_file        }, // 73 M-<
        {0x0242, previous_word            }, // 74 M-B
        {0x0243, case_word_capitalize     }, // 75 M-C
        {0x0244, delete_next_word         }, // 76 M-D
        {0x0246, next_word                }, // 77 M-F
        {0x0247, goto_line                }, // 78 M-G
        {0x024B, erase_current_buffer     }, // 79 M-K
        {0x024C, case_word_lower          }, // 80 M-L
        {0x024E, next_paragraph           }, // 81 M-N
        {0x0250, previous_paragraph       }, // 82 M-P
        {0x0251, fill_paragraph           }, // 83 M-Q
        {0x0252, replace_string           }, // 84 M-R
        {0x0255, case_word_upper          }, // 85 M-U
        {0x0256, previous_page            }, // 86 M-V
        {0x0257, copy_region              }, // 87 M-W
        {0x0258, execute_named_command    }, // 88 M-X
        {0x025A, quick_exit               }, // 89 M-Z
        {0x027E, mark_buffer_unmodified   }, // 90 M-~
        {0x0847, beginning_of_file        }, // 91 FNG (Home)
        {0x0848, previous_line            }, // 92 FNH (Up)
        {0x0849, previous_page            }, // 93 FNI (PgUp)
        {0x084B, backward_character       }, // 94 FNK (Left)
        {0x084D, forward_character        }, // 95 FNM (Right)
        {0x084F, end_of_file              }, // 96 FNO (End)
        {0x0850, next_line                }, // 97 FNP (Down)
        {0x0851, next_page                }, // 98 FNQ (PgDn)
        {0x0852, open_line                }, // 99 FNR (Ins)
        {0x0853, delete_next_character    }, // 100 FNS (Del)
        {0x0873, previous_word            }, // 101 FNs (Ctrl-Left)
        {0x0874, next_word                }, // 102 FNt (Ctrl-Right)
        {0x0884, previous_paragraph       }, // 103 FN with byte 132 (Ctrl-PgUp)
        {0x0876, next_paragraph           }, // 104 FNv (Ctrl-PgDn)
    };
    reset_key_table();
    ASSERT_EQ(std::size(expected), 104u);
    for (std::size_t slot = 0; slot < std::size(expected); ++slot) {
        EXPECT_EQ(key_table[slot].code, expected[slot].code) << "slot " << slot + 1;
        EXPECT_EQ(key_table[slot].command, expected[slot].command) << "slot " << slot + 1;
    }
    EXPECT_EQ(key_table[104].code, 0) << "terminator in slot 105";
    EXPECT_EQ(key_table[104].command, nullptr) << "terminator in slot 105";
}

}  // namespace
}  // namespace pelmo::test
