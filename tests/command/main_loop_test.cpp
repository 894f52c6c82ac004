#include "command/main_loop.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/editor_fixture.hpp"
#include "text/line.hpp"

namespace pelmo::test {
namespace {

class Dispatch : public EditorTest {
protected:
    std::string message_row() { return terminal.screen().row(24); }
};

TEST_F(Dispatch, UnboundKeyRingsTheBellWithItsMessage) {
    editor.last_flags = CMD_VERTICAL;
    terminal.take_output();
    EXPECT_EQ(execute_key(127, FALSE, 1), FALSE);
    EXPECT_EQ(terminal.output(), "\x1b[25;1H\a[Key not bound]\x1b[K");
    EXPECT_EQ(message_row(), "[Key not bound]");
    EXPECT_EQ(editor.last_flags, 0);
}

TEST_F(Dispatch, QuickExitTriesToSaveThenAsks) {
    insert_chars(1, 'x');
    terminal.add_keys("n");
    terminal.take_output();
    EXPECT_EQ(quick_exit(FALSE, 1), FALSE);
    const std::string output = terminal.output();
    const std::size_t saving = output.find("[Saving ]");
    ASSERT_NE(saving, std::string::npos) << "an unnamed buffer is saved under its empty name";
    EXPECT_NE(output.find("Modified buffers exist. Leave anyway [y/n]? ", saving),
              std::string::npos);
    EXPECT_EQ(message_row(), "") << "the refused question is cleared";
    EXPECT_EQ(editor.current_buffer, editor.current_window->buffer);
}

TEST_F(Dispatch, ControlGAtTheExitQuestionStays) {
    insert_chars(1, 'x');
    terminal.add_keys("\x07");
    EXPECT_EQ(exit_pelmo(FALSE, 1), ABORT);
    EXPECT_EQ(message_row(), "");
}

}  // namespace
}  // namespace pelmo::test
