// A terminal screen for tests, 25 x 80 unless told otherwise: it applies the bytes the editor sends
// (cursor moves, the two erases, the bell, auto-wrap off and on, carriage return, backspace and
// printable characters) and fails on anything else, so a stray control byte or escape sequence is
// found where it is sent.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace pelmo::test {

class TestScreen {
public:
    static constexpr int DEFAULT_ROWS = 25;
    static constexpr int DEFAULT_COLS = 80;
    /// What the cell after a wide character holds: nothing of its own.
    inline static const std::string RIGHT_HALF;

    explicit TestScreen(int rows = DEFAULT_ROWS, int cols = DEFAULT_COLS);

    /// Takes a new size as a terminal window does: what fits stays where it was, new cells are
    /// blank and the cursor is kept within the screen.
    void resize(int rows, int cols);
    int rows() const { return static_cast<int>(cells_.size()); }
    int cols() const { return cols_; }

    /// Applies one byte of output.
    void receive(unsigned char byte);

    /// Bytes from 128 up arrive as UTF-8 characters: in a UTF-8 locale each takes the cells its
    /// wcwidth gives (two for a wide one, none for a combining mark, which joins the character
    /// written before it), elsewhere one.
    bool utf8 = false;

    /// The rows, trailing blanks cut, then "cursor R C" (counted from 0). Bytes outside
    /// printable ASCII show as \xHH; in UTF-8 mode characters show as they are, once each.
    std::string dump() const;
    /// One row as `dump` shows it.
    std::string row(int row) const;
    /// The bytes in one cell: one byte, or a character's UTF-8 bytes with any marks joined to
    /// it; RIGHT_HALF for the cell a wide character takes after its own.
    const std::string& cell(int row, int col) const {
        return cells_[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)];
    }

    int cursor_row() const { return row_; }
    int cursor_col() const { return col_; }
    std::size_t bytes() const { return bytes_; }
    int bells() const { return bells_; }

private:
    enum class State { TEXT, ESCAPE, SEQUENCE, GLYPH };

    void apply_text(unsigned char byte);
    void apply_glyph();
    void apply_sequence(char final);
    void put_cell(const std::string& cell, int width);
    bool is_right_half(int row, int col) const;
    void erase(int row, int from_col);
    [[noreturn]] void fail(const std::string& what) const;

    std::vector<std::vector<std::string>> cells_;
    int cols_ = 0;
    int row_ = 0;
    int col_ = 0;
    bool auto_wrap_ = false;  // the editor's terminal switches it off when it opens
    bool wrap_pending_ = false;
    State state_ = State::TEXT;
    std::string sequence_;   // parameters of the escape sequence being read
    std::string glyph_;      // bytes of the UTF-8 glyph being read
    int glyph_missing_ = 0;  // continuation bytes still to come
    int last_row_ = 0;       // the cell written last, which a combining mark joins
    int last_col_ = 0;
    bool joinable_ = false;  // nothing has moved the cursor since
    std::string recent_;     // the last bytes received, for failure messages
    std::size_t bytes_ = 0;
    int bells_ = 0;
};

/// A byte as it appears in dumps and messages: itself when printable ASCII, else \xHH.
std::string shown_byte(unsigned char byte);

}  // namespace pelmo::test
