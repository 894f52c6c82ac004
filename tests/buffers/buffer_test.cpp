/*
 * Checks right-aligned number formatting and the buffer list: new buffers inserted in byte order,
 * lookup with and without creation, removals that are refused or asked about, and the internal
 * list buffer, which is emptied and ignored without a question. Every expected list starts from
 * the two buffers present before each case, "[List]" and "main".
 */
#include "buffers/buffer.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/editor_fixture.hpp"
#include "text/line.hpp"

namespace pelmo::test {
namespace {

TEST(FormatRightAligned, PadsOnTheLeftAndShowsWiderNumbersWhole) {
    const struct {
        long long number;
        int width;
        std::string shown;
    } cases[] = {
        {0,          6, "     0"    },
        {4,          6, "     4"    },
        {123456,     6, "123456"    },
        {1234567,    6, "1234567"   },
        {4294967295, 6, "4294967295"},
        {42,         3, " 42"       },
    };
    // A number wider than its width is shown whole, never cut: 1234567 in width 6 takes seven
    // columns.
    for (const auto& c : cases) {
        EXPECT_EQ(format_right_aligned(c.number, c.width), c.shown) << c.number;
    }
}

class BufferList : public EditorTest {
protected:
    static std::vector<std::string> names() {
        std::vector<std::string> listed;
        for (const Buffer* bp = editor.buffer_list; bp != nullptr; bp = bp->next) {
            listed.emplace_back(bp->name);
        }
        return listed;
    }
    /// A buffer no window shows, holding one line and marked changed.
    static Buffer* hidden_changed_buffer(const char* name) {
        Buffer* bp = lookup_buffer(name, true, 0);
        Line* line = line_alloc(4);
        std::memcpy(line->text(), "text", 4);
        // Linking before the header makes the line the buffer's last, here its only, line; with
        // BUF_CHANGED set, removal has to ask first.
        link_line_before(line, bp->header);
        bp->flags |= BUF_CHANGED;
        return bp;
    }
    // Row 24 of the terminal screen is the message line these checks read.
    std::string message() { return terminal.screen().row(24); }
};

TEST_F(BufferList, NewBuffersGoInByteOrderOfTheirNames) {
    for (const char* name : {"b", "a", "C"}) ASSERT_NE(lookup_buffer(name, true, 0), nullptr);
    // Byte order puts capitals before '[' and lower case after it: 'C' is 0x43, '[' is 0x5B and
    // 'a' is 0x61, so "C" leads and "[List]" follows it.
    EXPECT_EQ(names(), (std::vector<std::string>{"C", "[List]", "a", "b", "main"}));
}

TEST_F(BufferList, NewBufferIsEmptyActiveAndShownNowhere) {
    const Buffer* bp = lookup_buffer("fresh", true, 0);
    ASSERT_NE(bp, nullptr);
    EXPECT_TRUE(bp->active);
    EXPECT_EQ(bp->header->next(), bp->header);
    EXPECT_EQ(bp->dot.line, bp->header);
    EXPECT_EQ(bp->mark.line, nullptr);
    EXPECT_EQ(bp->flags, 0);
    EXPECT_EQ(bp->modes, 0);
    EXPECT_EQ(bp->window_count, 0);
    EXPECT_STREQ(bp->file_name, "");
}

TEST_F(BufferList, LookupFindsAnExistingBufferAndCreatesOnlyWhenAsked) {
    Buffer* b = lookup_buffer("b", true, 0);
    EXPECT_EQ(lookup_buffer("b", true, 0), b);
    EXPECT_EQ(lookup_buffer("b", false, 0), b);
    EXPECT_EQ(lookup_buffer("B", false, 0), nullptr) << "names are compared case-sensitively";
    EXPECT_EQ(lookup_buffer("x", false, 0), nullptr);
    EXPECT_EQ(names(), (std::vector<std::string>{"[List]", "b", "main"}));
}

TEST_F(BufferList, LookupRefusesTheInternalBuffer) {
    // Even with creation asked for, the internal buffer's name yields no buffer and a message.
    EXPECT_EQ(lookup_buffer("[List]", true, 0), nullptr);
    EXPECT_EQ(message(), "Cannot select builtin buffer");
    EXPECT_EQ(names(), (std::vector<std::string>{"[List]", "main"}));
}

TEST_F(BufferList, RemovingTheHeadMovesTheListOn) {
    Buffer* head = lookup_buffer("C", true, 0);
    // "C" sorts before every other name here, so it becomes the list's head.
    ASSERT_EQ(editor.buffer_list, head);
    EXPECT_EQ(remove_buffer(head), TRUE);
    EXPECT_EQ(names(), (std::vector<std::string>{"[List]", "main"}));
}

TEST_F(BufferList, RemovingAShownBufferIsRefused) {
    // The current buffer is shown by the current window, so it stays.
    EXPECT_EQ(remove_buffer(editor.current_buffer), FALSE);
    EXPECT_EQ(message(), "Buffer is being displayed");
    EXPECT_EQ(names(), (std::vector<std::string>{"[List]", "main"}));
}

TEST_F(BufferList, RemovingAChangedBufferAsksFirst) {
    const struct {
        std::string answer;
        int result;
        bool kept;
    } cases[] = {
        {"n",    FALSE, true },
        {"\x07", ABORT, true },
        {"xy",   TRUE,  false}, // any other key asks again
    };
    // Each case builds a fresh changed "other" buffer; in "xy" the x is asked about again and the
    // y discards.
    for (const auto& c : cases) {
        Buffer* bp = hidden_changed_buffer("other");
        terminal.add_keys(c.answer);
        EXPECT_EQ(remove_buffer(bp), c.result) << c.answer;
        EXPECT_EQ(message(), "Discard changes [y/n]?");
        // Every answer key is read, the x of "xy" included.
        EXPECT_EQ(terminal.keys_left(), 0U);
        EXPECT_EQ(lookup_buffer("other", false, 0) != nullptr, c.kept) << c.answer;
        if (c.kept) {
            EXPECT_EQ(buffer_lines(bp), std::vector<std::string>{"text"}) << c.answer;
            EXPECT_NE(bp->flags & BUF_CHANGED, 0) << c.answer;
            // A kept buffer still holds its line; clearing BUF_CHANGED lets it go without a
            // question, so the next case starts with no "other".
            bp->flags &= static_cast<std::uint8_t>(~BUF_CHANGED);
            ASSERT_EQ(remove_buffer(bp), TRUE);
        }
    }
}

TEST_F(BufferList, TheInternalBufferIsEmptiedWithoutAQuestion) {
    Buffer* list = editor.list_buffer;
    Line* line = line_alloc(1);
    line->text()[0] = 'x';
    link_line_before(line, list->header);
    list->flags |= BUF_CHANGED;
    EXPECT_EQ(empty_buffer(list), TRUE);  // a question would find no key to read
    EXPECT_EQ(list->header->next(), list->header);
    EXPECT_EQ(list->flags & BUF_CHANGED, 0);
}

TEST_F(BufferList, OnlyUserBuffersCountAsChanged) {
    editor.list_buffer->flags |= BUF_CHANGED;
    // Marking the list buffer changed leaves the answer false; one changed user buffer turns it
    // true.
    EXPECT_FALSE(any_buffer_changed());
    lookup_buffer("other", true, 0)->flags |= BUF_CHANGED;
    EXPECT_TRUE(any_buffer_changed());
}

}  // namespace
}  // namespace pelmo::test
