// A fresh editor for unit tests: the start-up buffer and window on a scripted terminal, and
// helpers to fill the buffer and read it back.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "support/script_terminal.hpp"
#include "text/records.hpp"

namespace pelmo::test {

/// Resets the editor-wide state and makes the start-up buffer "main" with one window.
void reset_editor(ScriptTerminal& terminal);

/// Replaces the current buffer's text by these lines, dot at the first line's start.
void set_buffer_lines(const std::vector<std::string>& lines);

std::vector<std::string> buffer_lines(const Buffer* bp);

/// The line `index` (0 is the first) of the current buffer; the header when past the end.
Line* nth_line(int index);

std::string line_text(const Line* line);

/// What the kill buffer holds.
std::string kill_text();

/// Makes the kill buffer hold exactly `text`.
void set_kill_text(const std::string& text);

class EditorTest : public testing::Test {
protected:
    void SetUp() override { reset_editor(terminal); }
    ScriptTerminal terminal;
};

}  // namespace pelmo::test

namespace pelmo {

/// Shows a file's layout in the messages of failed tests.
void PrintTo(const FileFormat& format, std::ostream* out);

}  // namespace pelmo
