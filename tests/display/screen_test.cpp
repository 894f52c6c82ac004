/*
 * Tests the screen update. It covers how update_row turns the differences between the virtual and
 * physical images into terminal output. It also covers how lines with tabs, control bytes, wide
 * characters and combining marks are drawn, how the cursor line shifts once dot passes the last
 * column, and how a waiting key stops a pass. The ScreenUpdate fixture's show fills the buffer,
 * redraws and discards the output, so each check sees only what its own update sends. Tests that
 * draw multi-byte characters create a TextKind with true first and keep it for their whole body.
 */
#include "display/screen.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "buffers/window.hpp"
#include "edit/motion.hpp"
#include "support/editor_fixture.hpp"
#include "support/invariants.hpp"
#include "support/text_kind.hpp"
#include "text/characters.hpp"
#include "text/records.hpp"

namespace pelmo::test {
namespace {

using namespace std::string_literals;

// A count of zero or less gives an empty string.
std::string repeat(const std::string& text, int times) {
    std::string all;
    for (int i = 0; i < times; ++i) all += text;
    return all;
}

// encode_utf8 writes up to four bytes into the buffer and returns how many; only those become the
// string.
std::string utf8_of(char32_t code) {
    unsigned char bytes[4];
    return {reinterpret_cast<char*>(bytes), static_cast<std::size_t>(encode_utf8(code, bytes))};
}

class ScreenUpdate : public EditorTest {
protected:
    /// Shows the lines and lets the first update clear and draw the whole screen.
    void show(const std::vector<std::string>& lines) {
        set_buffer_lines(lines);
        editor.current_window->redraw |= REDRAW_HARD;
        update_screen();
        // Dropping the output here leaves later checks with only the bytes their own update sends.
        terminal.take_output();
    }
    std::string screen_row(int row) { return terminal.screen().row(row); }
    // The text is copied over the cells without a bound, so it must be no longer than the row. The
    // rest of the row becomes spaces.
    static void set_row(std::vector<ScreenRow>& image, int row, const std::string& text) {
        std::vector<Cell>& cells = image[static_cast<std::size_t>(row)].text;
        std::fill(cells.begin(), cells.end(), ' ');
        std::copy(text.begin(), text.end(), cells.begin());
    }
};

TEST_F(ScreenUpdate, RowUpdateSendsOnlyTheDifference) {
    // Cursor moves use the standard CSI row;col H sequence, which is 1-based, so screen row 3 is
    // written as 4. \x1b[K erases to the end of the line. The cases show that a blank tail of
    // three cells is sent as spaces ("hello" to "he" sends three spaces from column 3), while four
    // or more are erased. Blanks with text after them, as before the z, are always written out.
    // Cells that already match, as in "abc" to "abc    d", are skipped.
    const struct {
        std::string shown, wanted, sent;
    } cases[] = {
        {"hello",         "hello",         ""                 },
        {"hello",         "hell",          "\x1b[4;5H "       },
        {"hello",         "he",            "\x1b[4;3H   "     },
        {"hello",         "h",             "\x1b[4;2H\x1b[K"  },
        {"hello world",   "",              "\x1b[4;1H\x1b[K"  },
        {"hello",         "jello",         "\x1b[4;1Hj"       },
        {"hello world",   "hello_world",   "\x1b[4;6H_"       },
        {"abcdefgh    z", "a           z", "\x1b[4;2H       " },
        {"abc",           "abc    d",      "\x1b[4;8Hd"       },
        {"",              "new text",      "\x1b[4;1Hnew text"},
    };
    show({});
    for (const auto& c : cases) {
        set_row(physical_screen(), 3, c.shown);
        set_row(virtual_screen(), 3, c.wanted);
        // With the recorded cursor far off row 3, no position counts as already reached, so every
        // case's output starts with a move.
        term_cursor->row = term_cursor->col = 1000;
        update_row(3);
        EXPECT_EQ(terminal.take_output(), c.sent) << c.shown << " -> " << c.wanted;
        // After the update the physical image matches the virtual one, so the next case compares
        // from a known row.
        EXPECT_EQ(physical_screen()[3].text, virtual_screen()[3].text);
    }
}

TEST_F(ScreenUpdate, DrawsTabsControlsAndHighBytes) {
    // Rows are 80 columns wide, and column 79 is kept for a $ when more of the line follows. Tabs
    // run to the next multiple of eight, and control bytes take two columns as ^ pairs. A tab at
    // column 79 with nothing after it needs no $. The two columns of ^A cannot fit there, so the
    // line is cut.
    const std::string x78(78, 'x'), x79(79, 'x');
    const struct {
        std::string line, row;
    } cases[] = {
        {"a\tb",             "a       b"      },
        {"\tx",              "        x"      },
        {"abcdefg\tx",       "abcdefg x"      },
        {"\x01\x1b\x7f\0z"s, "^A^[^?^@z"      },
        {"a\x80\xff!",       "a<U+0080>\\xFF!"},
        {x79 + "\t",         x79              },
        {x79 + "\tY",        x79 + "$"        },
        {x79 + "\x01",       x79 + "$"        },
        {x79 + x79,          x79 + "$"        },
    };
    for (const auto& c : cases) {
        show({c.line, "next"});
        EXPECT_EQ(screen_row(0), c.row) << testing::PrintToString(c.line);
        EXPECT_EQ(screen_row(1), "next");
    }
}

TEST_F(ScreenUpdate, CursorLineBeyondTheLastColumnIsShifted) {
    std::string line;
    for (int i = 0; i < 200; ++i) line += static_cast<char>('a' + i % 26);
    // Shifted by 73, screen columns 1-78 show line columns 74-151; by 137, 138 on.
    const std::string unshifted = line.substr(0, 79), by_73 = line.substr(74, 78),
                      by_137 = line.substr(138);
    const struct {
        int offset, cursor_col;
        std::string row;
    } cases[] = {
        {78,  78, unshifted + "$"  },
        {79,  6,  "$" + by_73 + "$"},
        {80,  7,  "$" + by_73 + "$"},
        {143, 70, "$" + by_73 + "$"},
        {144, 7,  "$" + by_137     },
    };
    // The first shift is 73 and later ones add 64. Dot 79 is past column 78, so it lands on screen
    // column 6. Dot 143 sits on column 70, and 144 moves the shift on to 137, landing on column 7.
    for (const auto& c : cases) {
        show({line, "next"});
        editor.current_window->dot.offset = c.offset;
        update_screen();
        EXPECT_EQ(screen_row(0), c.row) << "dot at " << c.offset;
        EXPECT_EQ(terminal.screen().cursor_row(), 0);
        EXPECT_EQ(terminal.screen().cursor_col(), c.cursor_col) << "dot at " << c.offset;
        // cursor_col is the line column, which equals the byte offset here because each letter
        // takes one column.
        EXPECT_EQ(editor.cursor_col, c.offset);
    }
}

TEST_F(ScreenUpdate, ShiftedLineKeepsItsTabStops) {
    // Line columns 0-79 are x's; the tab at column 80 runs to 88, where the y stands.
    show({std::string(80, 'x') + "\ty"});
    // Offset 82 is just after the y, at line column 89. With shift 73 the tab still covers line
    // columns 80 to 87, which is screen 7 to 14, and the y lands on screen 15. Tab stops therefore
    // follow the line, not the screen.
    editor.current_window->dot.offset = 82;
    update_screen();
    EXPECT_EQ(editor.cursor_col, 89);
    EXPECT_EQ(screen_row(0), "$" + std::string(6, 'x') + std::string(8, ' ') + "y");
    EXPECT_EQ(terminal.screen().cursor_col(), 89 - 73);
}

TEST_F(ScreenUpdate, LeavingTheShiftedLineUnshiftsIt) {
    show({std::string(100, 'x'), "short"});
    editor.current_window->dot.offset = 90;
    update_screen();
    ASSERT_EQ(screen_row(0)[0], '$');
    editor.current_window->dot = {editor.current_window->dot.line->next(), 0};
    // Once dot is on the next line, a move redraw is enough for row 0 to be drawn unshifted again,
    // cut with $ at column 79.
    editor.current_window->redraw |= REDRAW_MOVE;
    update_screen();
    EXPECT_EQ(screen_row(0), std::string(79, 'x') + "$");
    EXPECT_EQ(terminal.screen().cursor_row(), 1);
    EXPECT_EQ(terminal.screen().cursor_col(), 0);
}

/// Cells written as characters, '_' for the right half of the wide character before it.
std::vector<Cell> cells(const std::u32string& text) {
    // Each code point becomes one cell value, and the row is padded with spaces to 80 columns.
    std::vector<Cell> row(text.begin(), text.end());
    std::replace(row.begin(), row.end(), U'_', WIDE_RIGHT);
    row.resize(80, ' ');
    return row;
}

TEST_F(ScreenUpdate, RowUpdateSendsWholeCharactersOnly) {
    // A wide character fills two cells, the right one marked WIDE_RIGHT, and is sent whole.
    // Putting "a" before 漢字 resends the row from column 1, and replacing 漢 with x and y sends both
    // columns. A cluster whose mark changes is resent as its base plus the mark. Column 79 in the
    // sequence is 1-based, so the last two cases write the final two screen columns.
    const TextKind kind(true);
    const Cell acute = cluster_cell("e\u0301"), grave = cluster_cell("e\u0300");
    const std::u32string at_edge(78, ' ');
    const struct {
        std::vector<Cell> shown, wanted;
        std::string sent;
    } cases[] = {
        {cells(U"漢_字_"),       cells(U"a漢_字_"),      "\x1b[4;1Ha漢字"},
        {cells(U"a漢_b"),         cells(U"axyb"),           "\x1b[4;2Hxy"     },
        {cells(U"abcd"),           cells(U"a漢_d"),         "\x1b[4;2H漢"    },
        {cells(U"a漢_b"),         cells(U"a字_b"),         "\x1b[4;2H字"    },
        {cells(U"x漢_"),          cells(U"x"),              "\x1b[4;2H  "     },
        {cells({acute, 'x'}),      cells({grave, 'x'}),      "\x1b[4;1He\u0300"},
        {cells(at_edge + U"漢_"), cells(at_edge + U"ab"),   "\x1b[4;79Hab"    },
        {cells(at_edge + U"ab"),   cells(at_edge + U"漢_"), "\x1b[4;79H漢"   },
    };
    show({});
    for (const auto& c : cases) {
        // The terminal shows the old row first, sent as any other.
        virtual_screen()[3].text.assign(80, ' ');
        update_row(3);
        virtual_screen()[3].text = c.shown;
        update_row(3);
        virtual_screen()[3].text = c.wanted;
        // Only the output of the update from shown to wanted is compared.
        terminal.take_output();
        update_row(3);
        const std::string context = testing::PrintToString(c.sent);
        EXPECT_EQ(terminal.take_output(), c.sent) << context;
        EXPECT_EQ(broken_screen_invariant(terminal.screen()), "") << context;
        // 1000 is the value the earlier test writes to force a move. The recorded column is
        // compared with the terminal's only when the recorded row is some other value.
        if (term_cursor->row != 1000) {
            EXPECT_EQ(term_cursor->col, terminal.screen().cursor_col()) << context;
        }
    }
}

TEST_F(ScreenUpdate, DrawsCharactersInTheirColumnsUpToTheEdge) {
    // Marks stack on their base. A mark with no base before it is shown as its code point in text,
    // and after a tab a mark is drawn as given. The four bytes \xe9\xc0\x80\x85 form no valid
    // UTF-8 sequence and take one column each. A wide character may fill columns 78 and 79 when
    // nothing follows it. With one column left, or with more text to come, it gives way to a space
    // and the $. U+202E is shown as the same eight characters as the literal text in the case
    // before, so both are cut alike.
    const TextKind kind(true);
    const std::string x77(77, 'x'), x78(78, 'x'), x79(79, 'x');
    const struct {
        std::string line, row;
    } cases[] = {
        {"e\u0301\u0302漢\u0301|", "e\u0301\u0302漢\u0301|"},
        {"\u0301x\t\u0301y",        "<U+0301>x       \u0301y"},
        {"\xe9\xc0\x80\x85",        "Θ└Çà"              },
        {x78 + "漢",               x78 + "漢"              },
        {x78 + "漢\u0300",         x78 + "漢\u0300"        },
        {x79 + "漢",               x79 + "$"                },
        {x78 + "漢y",              x78 + " $"               },
        {x77 + "<U+202E>",          x77 + "<U$"              },
        {x77 + "\u202E",            x77 + "<U$"              },
    };
    for (const auto& c : cases) {
        show({c.line, "next"});
        EXPECT_EQ(screen_row(0), c.row) << c.line;
        EXPECT_EQ(broken_screen_invariant(terminal.screen()), "") << c.line;
    }
    // No more marks than a cluster holds.
    show({"a" + repeat("\u0301", 40)});
    EXPECT_EQ(screen_row(0), "a" + repeat("\u0301", 15));
}

TEST_F(ScreenUpdate, ClustersForgottenWhenTooManyAreDrawnAgain) {
    const TextKind kind(true);
    // Lines of wide characters each with a mark, no two alike: pages of them make more
    // clusters than are kept, while the other window's rows hold clusters of before.
    std::vector<std::string> lines;
    // Each of the 200 lines holds 39 wide characters, each with a mark, filling 78 columns. base
    // rises by one per character, so all 7800 clusters differ.
    char32_t base = U'\u4E00';
    for (int i = 0; i < 200; ++i) {
        std::string line;
        for (int k = 0; k < 39; ++k) line += utf8_of(base++) + "\u0301";
        lines.push_back(line);
    }
    show(lines);
    split_current_window(FALSE, 1);
    next_window(FALSE, 1);
    update_screen();
    for (int page = 0; page < 12; ++page) {
        next_page(FALSE, 1);
        update_screen();
        // The screen invariant is checked after every page, not just at the end.
        ASSERT_EQ(broken_screen_invariant(terminal.screen()), "") << "page " << page;
    }
    EXPECT_EQ(screen_row(0), lines[0]);
}

TEST_F(ScreenUpdate, ShiftedLineLeavesNoHalfOfAWideCharacter) {
    const TextKind kind(true);
    const auto wide = [](int count) {
        std::string text;
        for (int i = 0; i < count; ++i) text += "漢";
        return text;
    };
    // The dot at column 120 or 121 shifts the line by 73: line column 73 is the right half of a
    // character in the first line and the left half of one in the second. The screen's last
    // column, line column 152, is a left half in the first. A wide character at the dot must
    // end before the last column, or the line is shifted.
    const std::string x77(77, 'x'), x78(78, 'x');
    const struct {
        std::string line;
        int dot;  // bytes
        std::string row;
        int cursor_col;
    } cases[] = {
        {wide(60),        180, "$" + wide(23),         47},
        {"a" + wide(60),  181, "$ " + wide(23),        48},
        {wide(100),       180, "$" + wide(39) + "$",   47},
        {"a" + wide(100), 181, "$ " + wide(38) + " $", 48},
        {x78 + "漢y",    78,  "$xxxx漢y",            5 },
        {x77 + "漢yz",   77,  x77 + "漢$",           77},
    };
    // Worked: wide(60) is 180 bytes and 120 columns. With shift 73 the $ covers line column 73,
    // the right half of the character at 72. Screen column 1 shows line column 74, 23 characters
    // reach column 119, and dot at 120 is on screen column 47. With a leading "a", the $ covers a
    // left half, so the column of its right half shows a space. In the x78 line dot sits on the
    // wide character at 78-79 with y after it, so the line shifts and dot lands on column 5.
    for (const auto& c : cases) {
        show({c.line, "next"});
        editor.current_window->dot.offset = c.dot;
        update_screen();
        EXPECT_EQ(screen_row(0), c.row) << c.dot;
        EXPECT_EQ(terminal.screen().cursor_col(), c.cursor_col) << c.dot;
        EXPECT_EQ(broken_screen_invariant(terminal.screen()), "") << c.dot;
    }
}

/// Reports a waiting key from the given call of type_ahead on.
class KeyArrivesTerminal : public ScriptTerminal {
public:
    // With -1 no key is ever reported. With n, false is returned n times, then true once, after
    // which the count is -1.
    int calls_before_key = -1;
    bool byte_waiting() override { return calls_before_key >= 0 && calls_before_key-- == 0; }
};

TEST(ScreenInterrupted, KeyWaitingStopsTheOutputAndTheNextPassCatchesUp) {
    KeyArrivesTerminal terminal;
    reset_editor(terminal);
    set_buffer_lines({"one", "two", "three"});
    // The pass asks before it starts and before each changed row after the first: the key
    // arrives while row 1 is due, after row 0 went out.
    terminal.calls_before_key = 1;
    update_screen();
    EXPECT_EQ(terminal.screen().row(0), "one");
    EXPECT_EQ(terminal.screen().row(1), "") << "stopped before the second row";
    EXPECT_EQ(terminal.screen().row(23), "");
    // The second pass draws the rows the first one left and puts the cursor back on dot at the top
    // left.
    update_screen();
    EXPECT_EQ(terminal.screen().row(1), "two");
    EXPECT_EQ(terminal.screen().row(2), "three");
    EXPECT_EQ(terminal.screen().row(23).substr(0, 8), "\\xB1\\xB1");
    EXPECT_EQ(terminal.screen().cursor_row(), 0);
    EXPECT_EQ(terminal.screen().cursor_col(), 0);
}

TEST(ScreenInterrupted, KeyWaitingAtTheStartLeavesEverythingForLater) {
    ScriptTerminal terminal("x");
    reset_editor(terminal);
    terminal.key_waiting = true;
    update_screen();
    // A key waiting at the start means nothing at all is sent. The redraw flags stay set, so the
    // next pass, with no key waiting, still draws the mode line on row 23.
    EXPECT_EQ(terminal.output(), "");
    EXPECT_NE(editor.current_window->redraw, 0) << "the window keeps its flags";
    terminal.key_waiting = false;
    update_screen();
    EXPECT_NE(terminal.screen().row(23), "");
}

}  // namespace
}  // namespace pelmo::test
