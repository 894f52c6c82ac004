#include "edit/undo.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "edit/insert_delete.hpp"
#include "edit/motion.hpp"
#include "edit/region.hpp"
#include "edit/words.hpp"
#include "support/editor_fixture.hpp"
#include "support/invariants.hpp"
#include "text/line.hpp"

namespace pelmo::test {
namespace {

/// A command as the property test runs it: a typed character, or a command with an argument.
struct Action {
    const char* name;
    Command command;
};

int type_letter(int, int n) {
    return insert_chars(n, 'x');
}

int type_blank(int, int n) {
    return insert_chars(n, ' ');
}

const std::vector<Action> ACTIONS = {
    {"type x",                    type_letter              },
    {"type space",                type_blank               },
    {"newline",                   newline                  },
    {"newline-and-indent",        newline_and_indent       },
    {"open-line",                 open_line                },
    {"handle-tab",                handle_tab               },
    {"delete-next-character",     delete_next_character    },
    {"delete-previous-character", delete_previous_character},
    {"kill-to-end-of-line",       kill_to_end_of_line      },
    {"yank",                      yank                     },
    {"delete-blank-lines",        delete_blank_lines       },
    {"transpose-characters",      transpose_characters     },
    {"case-word-upper",           case_word_upper          },
    {"case-word-capitalize",      case_word_capitalize     },
    {"delete-next-word",          delete_next_word         },
    {"delete-previous-word",      delete_previous_word     },
    {"fill-paragraph",            fill_paragraph           },
    {"kill-region",               kill_region              },
    {"case-region-lower",         case_region_lower        },
    {"set-mark",                  set_mark                 },
    {"forward-character",         forward_character        },
    {"next-line",                 next_line                },
    {"previous-line",             previous_line            },
    {"end-of-line",               end_of_line              },
    {"beginning-of-file",         beginning_of_file        },
    {"end-of-file",               end_of_file              },
};

class UndoProperty : public EditorTest {};

TEST_F(UndoProperty, UndoingEverythingGivesTheStartBackAndRedoingGivesTheEnd) {
    std::mt19937 random(1234);
    const auto pick = [&](int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(random);
    };
    const std::string letters = "ab  c\t{}.";
    int changed_runs = 0;
    for (int run = 0; run < 300; ++run) {
        reset_editor(terminal);
        editor.fill_column = 12;
        std::vector<std::string> lines(static_cast<std::size_t>(pick(0, 8)));
        for (std::string& line : lines) {
            const int length = pick(0, 14);
            for (int i = 0; i < length; ++i) {
                line += letters[static_cast<std::size_t>(
                    pick(0, static_cast<int>(letters.size()) - 1))];
            }
        }
        set_buffer_lines(lines);
        const std::vector<std::string> start = buffer_lines(editor.current_buffer);
        std::string done;
        for (int k = 0; k < 25; ++k) {
            const Action& action =
                ACTIONS[static_cast<std::size_t>(pick(0, static_cast<int>(ACTIONS.size()) - 1))];
            ++editor.undo_serial;
            editor.this_flags = 0;
            action.command(pick(0, 1), pick(1, 3));
            editor.last_flags = editor.this_flags;
            done += std::string(action.name) + "; ";
        }
        const std::vector<std::string> end = buffer_lines(editor.current_buffer);
        if (end != start) ++changed_runs;
        SCOPED_TRACE("run " + std::to_string(run) + ": " + done);
        ++editor.undo_serial;
        int steps = 0;
        while (undo(FALSE, 1) == TRUE) ++steps;
        EXPECT_EQ(buffer_lines(editor.current_buffer), start);
        EXPECT_EQ(editor.current_buffer->flags & BUF_CHANGED, 0);
        EXPECT_EQ(broken_invariant(), "");
        for (int i = 0; i < steps; ++i) ASSERT_EQ(redo(FALSE, 1), TRUE);
        EXPECT_EQ(redo(FALSE, 1), FALSE) << "nothing more to redo";
        EXPECT_EQ(buffer_lines(editor.current_buffer), end);
        EXPECT_EQ(broken_invariant(), "");
        if (HasFailure()) break;
    }
    EXPECT_GT(changed_runs, 200) << "most runs change the text";
}

}  // namespace
}  // namespace pelmo::test
