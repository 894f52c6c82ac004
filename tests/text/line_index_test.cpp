/*
 * Checks the line index of a buffer, which maps a line to its TextPlace and a number to its line.
 * A TextPlace holds the line's number and the bytes before it, with each line end counted as one
 * byte. index_fault reports broken bookkeeping as a non-empty string. Each test edits through the
 * editor's own commands, then compares the index with a walk of the buffer's circular list of
 * lines, where the header stands for the end of the text.
 */
#include "text/line_index.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "buffers/buffer.hpp"
#include "edit/insert_delete.hpp"
#include "edit/region.hpp"
#include "edit/undo.hpp"
#include "edit/words.hpp"
#include "files/file_commands.hpp"
#include "support/editor_fixture.hpp"
#include "support/temp_folder.hpp"
#include "text/alloc_fault.hpp"
#include "text/history.hpp"
#include "text/line.hpp"

namespace pelmo {

// GoogleTest finds this PrintTo through its namespace and uses it to print places in failure
// messages.
void PrintTo(const TextPlace& place, std::ostream* out) {
    *out << "{line " << place.line << ", " << place.bytes << " bytes}";
}

}  // namespace pelmo

namespace pelmo::test {
namespace {

/// The lines of the current buffer in order, with the place of each counted from the start.
struct Walk {
    std::vector<Line*> lines;
    std::vector<TextPlace> places;  // one more than lines: the header's, at the end
};

// For lines "xxx" and "" the places are {0,0} and {1,4}, and the header gets {2,5}; each line adds
// its used bytes plus one for its end.
Walk walk_current_buffer() {
    Walk walk;
    Line* header = editor.current_buffer->header;
    TextPlace place;
    for (Line* lp = header->next(); lp != header; lp = lp->next()) {
        walk.lines.push_back(lp);
        walk.places.push_back(place);
        ++place.line;
        place.bytes += lp->used + 1;
    }
    walk.lines.push_back(header);
    walk.places.push_back(place);
    return walk;
}

/// Text of `lines` lines of lengths 0 to 90, each ended by LF; the same for the same seed.
std::string file_text(int lines, unsigned seed) {
    std::mt19937 random(seed);
    std::string text;
    for (int i = 0; i < lines; ++i) {
        text.append(random() % 91, static_cast<char>('a' + i % 26));
        text += '\n';
    }
    return text;
}

Line* header() {
    return editor.current_buffer->header;
}

void put_dot(Line* line, int offset) {
    editor.current_window->dot = {line, offset};
}

class LineIndex : public EditorTest {
protected:
    /// The index of the current buffer agrees with a walk: its own bookkeeping, then the place
    /// of every line and the line of every number (or of `samples` of them, picked by `random`),
    /// and the header for the end of the text and for every number past it.
    void expect_index_agrees(std::mt19937* random = nullptr, int samples = 0) {
        // An empty string means the index found nothing wrong with its own bookkeeping.
        ASSERT_EQ(index_fault(header()), "");
        const Walk walk = walk_current_buffer();
        const int count = static_cast<int>(walk.lines.size());
        // Each sampled line is checked both ways: its line to place, and its number to line.
        const auto check = [&](int i) {
            ASSERT_EQ(index_place_of(header(), walk.lines[i]), walk.places[i]) << "line " << i;
            ASSERT_EQ(index_line_numbered(header(), i), walk.lines[i]) << "number " << i;
        };
        if (random == nullptr) {
            for (int i = 0; i < count; ++i) ASSERT_NO_FATAL_FAILURE(check(i));
        } else {
            for (int i = 0; i < samples; ++i) {
                ASSERT_NO_FATAL_FAILURE(check(static_cast<int>((*random)() % count)));
            }
        }
        // The last entry of the walk is the header, which is checked even when only samples are
        // taken.
        ASSERT_NO_FATAL_FAILURE(check(count - 1));
        // Numbers past the end and negative numbers both resolve to the header.
        EXPECT_EQ(index_line_numbered(header(), count + 5), header());
        EXPECT_EQ(index_line_numbered(header(), -1), header());
    }

    /// Reads `text` in as the buffer's file, whatever was changed before.
    void load_text(const std::string& text) {
        editor.current_buffer->flags &= static_cast<std::uint8_t>(~BUF_CHANGED);
        ASSERT_EQ(load_buffer_file(folder.make_file("text", text).c_str()), TRUE);
    }

    TempFolder folder;
};

TEST_F(LineIndex, EmptyBufferIsOneEndAtLineZero) {
    // An empty buffer has no lines, so number 0 is already the header.
    EXPECT_EQ(index_place_of(header(), header()), TextPlace{});
    EXPECT_EQ(index_line_numbered(header(), 0), header());
    ASSERT_EQ(insert_chars(3, 'x'), TRUE);
    ASSERT_EQ(insert_newline(), TRUE);
    EXPECT_EQ(index_place_of(header(), header()), (TextPlace{2, 5}));
    put_dot(header()->next(), 0);
    // The 5 bytes are "xxx", its line end and the empty line's end, so nothing remains and the end
    // is back at {0,0}.
    ASSERT_EQ(delete_chars(5, false), TRUE);
    EXPECT_EQ(index_place_of(header(), header()), TextPlace{});
    EXPECT_EQ(index_fault(header()), "");
}

/// Bulk changes to a file of many chunks; each leaves an index that agrees with the text.
TEST_F(LineIndex, AgreesWithTheTextAfterBulkChanges) {
    constexpr int LINES = 20000;
    const struct {
        const char* what;
        std::function<void(const TempFolder&)> change;
    } cases[] = {
        {"file read",                                             [](const TempFolder&) {}},
        {"characters over many chunks deleted",
         [](const TempFolder&) {
             put_dot(nth_line(100), 7);
             ASSERT_EQ(delete_chars(150'000, false), TRUE);
         }                                                                                },
        {"region killed and yanked twice elsewhere",
         [](const TempFolder&) {
             // As much as the kill buffer takes: more than a thousand lines, many chunks.
             editor.current_window->mark = {nth_line(1000), 0};
             put_dot(nth_line(2100), 0);
             ASSERT_EQ(kill_region(FALSE, 1), TRUE);
             put_dot(nth_line(10), 2);
             ASSERT_EQ(yank(FALSE, 2), TRUE);
         }                                                                                },
        {"all lines joined",
         [](const TempFolder&) {
             Line* first = header()->next();
             // Joining the first line with the next one each pass leaves a single line when the
             // loop ends.
             while (first->next() != header()) {
                 put_dot(first, first->used);
                 ASSERT_EQ(delete_line_break(), TRUE);
                 first = header()->next();
             }
         }                                                                                },
        {"every line deleted from the end",
         [](const TempFolder&) {
             // The loop stops when the header's previous line is the header itself, that is, when
             // no line is left.
             while (header()->prev() != header()) {
                 put_dot(header()->prev(), 0);
                 ASSERT_EQ(delete_chars(header()->prev()->used, false), TRUE);
                 ASSERT_EQ(delete_line_break(), TRUE);
             }
         }                                                                                },
        {"every other line deleted from the start",
         [](const TempFolder&) {
             for (Line* lp = header()->next(); lp != header();) {
                 put_dot(lp, 0);
                 // Deleting the line and its end moves the next line under the dot, and stepping
                 // to its next line skips one line.
                 ASSERT_EQ(delete_chars(lp->used + 1, false), TRUE);
                 lp = editor.current_window->dot.line->next();
             }
         }                                                                                },
        {"line breaks typed at every line's middle",
         [](const TempFolder&) {
             for (Line* lp = header()->next(); lp != header(); lp = lp->next()) {
                 put_dot(lp, lp->used / 2);
                 ASSERT_EQ(insert_newline(), TRUE);
             }
         }                                                                                },
        {"lines joined by blanks, split near the end and filled",
         [](const TempFolder&) {
             // Blanks stand in for the removed line ends. The one long line is then broken 5 bytes
             // before its end, and the paragraph is filled from the start.
             Line* first = header()->next();
             while (first->next() != header()) {
                 put_dot(first, first->used);
                 ASSERT_EQ(insert_chars(1, ' '), TRUE);
                 ASSERT_EQ(delete_line_break(), TRUE);
                 first = header()->next();
             }
             put_dot(first, first->used - 5);
             ASSERT_EQ(insert_newline(), TRUE);
             put_dot(header()->next(), 0);
             ASSERT_EQ(fill_paragraph(FALSE, 1), TRUE);
         }                                                                                },
        {"buffer erased",
         [](const TempFolder&) { ASSERT_EQ(empty_buffer(editor.current_buffer), TRUE); }  },
        {"file inserted in the middle of a file",
         [](const TempFolder& files) {
             put_dot(nth_line(2222), 0);
             ASSERT_EQ(insert_file_lines(files.make_file("more", file_text(3000, 2)).c_str()),
                       TRUE);
         }                                                                                },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from the same 20,000 lines, so an undo must give back exactly `read`.
        ASSERT_NO_FATAL_FAILURE(load_text(file_text(LINES, 1)));
        const std::vector<std::string> read = buffer_lines(editor.current_buffer);
        ASSERT_NO_FATAL_FAILURE(c.change(folder));
        ASSERT_NO_FATAL_FAILURE(expect_index_agrees());
        // A change with no history, such as the plain file read, has nothing to undo.
        if (!editor.current_buffer->history->can_undo()) continue;
        ASSERT_EQ(undo(FALSE, 1), TRUE);
        ASSERT_EQ(buffer_lines(editor.current_buffer), read) << "undo gives the text read back";
        ASSERT_NO_FATAL_FAILURE(expect_index_agrees()) << "after undo";
    }
}

/// Random edits in two buffers, each followed by a check of the index of the buffer edited.
TEST_F(LineIndex, AgreesWithTheTextAfterEveryRandomEdit) {
    Buffer* main = editor.current_buffer;
    Buffer* other = lookup_buffer("other", true, 0);
    ASSERT_NE(other, nullptr);
    for (unsigned seed = 1; seed <= 4; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        const auto below = [&](int n) { return static_cast<int>(random() % n); };
        ASSERT_NO_FATAL_FAILURE(load_text(file_text(2400, seed)));
        for (int step = 0; step < 400; ++step) {
            SCOPED_TRACE("step " + std::to_string(step));
            // Each step gets a new undo_serial and cleared last_flags before it edits.
            ++editor.undo_serial;
            editor.last_flags = 0;
            if (below(40) == 0) {
                switch_buffer(editor.current_buffer == other ? main : other);
                continue;
            }
            const Walk walk = walk_current_buffer();
            // The header can be picked too, and then the dot sits at offset 0 of the end.
            Line* line = walk.lines[below(static_cast<int>(walk.lines.size()))];
            put_dot(line, line == header() ? 0 : below(line->used + 1));
            // Results go unchecked because edits such as undo with no history may do nothing; the
            // index must agree either way. A 3 on the header, and a 9, fall to the last branch,
            // which erases the buffer only one time in ten.
            const int what = below(10);
            const char* done = "";
            if (what == 0) {
                const std::string text(static_cast<std::size_t>(1 + below(30)), 'y');
                insert_text(reinterpret_cast<const unsigned char*>(text.data()),
                            static_cast<int>(text.size()));
                done = "text typed";
            } else if (what == 1) {
                insert_newline();
                done = "line broken";
            } else if (what == 2) {
                delete_chars(1 + below(400), false);
                done = "characters deleted";
            } else if (what == 3 && line != header()) {
                delete_line_break();
                done = "lines joined";
            } else if (what == 4) {
                editor.current_window->mark = {
                    walk.lines[below(static_cast<int>(walk.lines.size()))], 0};
                kill_region(FALSE, 1);
                done = "region killed";
            } else if (what == 5) {
                yank(FALSE, 1 + below(2));
                done = "yanked";
            } else if (what == 6) {
                insert_file_lines(
                    folder.make_file("insert", file_text(below(1200), seed + step)).c_str());
                done = "file inserted";
            } else if (what == 7) {
                undo(FALSE, 1 + below(3));
                done = "undone";
            } else if (what == 8) {
                redo(FALSE, 1 + below(3));
                done = "redone";
            } else if (below(10) == 0) {
                editor.current_buffer->flags &= static_cast<std::uint8_t>(~BUF_CHANGED);
                empty_buffer(editor.current_buffer);
                done = "erased";
            }
            SCOPED_TRACE(done);
            // Twenty random numbers plus the header keep checks affordable over 400 steps per
            // seed.
            ASSERT_NO_FATAL_FAILURE(expect_index_agrees(&random, 20));
        }
    }
}

/// Without memory for a new chunk, a chunk stays whole and bigger than it should be; what the
/// index says is still right, and new chunks come once memory is back.
TEST_F(LineIndex, AgreesWithTheTextWhenNoChunkCanBeMade) {
    // Every line-index allocation fails from the first one, so the index cannot make a new chunk
    // while the file loads.
    fail_allocations(AllocationSite::LINE_INDEX, 0, FAIL_EVERY);
    ASSERT_NO_FATAL_FAILURE(load_text(file_text(4000, 3)));
    const Walk read = walk_current_buffer();
    // Every seventh line is checked both ways while the oversized chunk is in place.
    for (std::size_t i = 0; i < read.lines.size(); i += 7) {
        ASSERT_EQ(index_place_of(header(), read.lines[i]), read.places[i]);
        ASSERT_EQ(index_line_numbered(header(), static_cast<int>(i)), read.lines[i]);
    }
    EXPECT_NE(index_fault(header()), "") << "one chunk of 4001 lines";
    stop_allocation_failures();
    put_dot(nth_line(500), 0);
    ASSERT_EQ(insert_newline(), TRUE);
    ASSERT_NO_FATAL_FAILURE(expect_index_agrees()) << "split in halves until all are in bounds";
}

}  // namespace
}  // namespace pelmo::test
