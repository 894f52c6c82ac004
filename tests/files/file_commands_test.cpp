/*
 * Tests the file commands through the editor fixture, which gives a scripted terminal, a current
 * buffer and window, and a TempFolder per test. The tests cover reading a file into the current
 * buffer, inserting a file's lines at the dot, asking before a save writes over a change made on
 * disk, refusing overlong file-name replies, and visiting a file whose buffer name is already
 * taken. Most tests follow one pattern: set the buffer's lines, queue keys on the terminal, run
 * the command, then check the lines, flags, format, window positions and the last screen row.
 * Tests that add a second window link a local Window into the list and raise window_count, and
 * undo both before the local goes out of scope.
 */
#include "files/file_commands.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "buffers/buffer.hpp"
#include "command/main_loop.hpp"
#include "support/editor_fixture.hpp"
#include "support/temp_folder.hpp"
#include "text/line.hpp"
#include "text/line_arena.hpp"
#include "text/records.hpp"

namespace pelmo::test {
namespace {

namespace fs = std::filesystem;

using namespace std::string_literals;
using Lines = std::vector<std::string>;

// The name is the part after the last backslash, slash or colon, and stops at a semicolon.
// Examples: "src/y.c;2" gives "y.c"; "averyverylongname.txt" is cut to its first 15 characters; a
// path ending in a separator gives an empty name.
TEST(BufferNameFromPath, TakesLastComponentUpToVersion) {
    const struct {
        const char* path;
        const char* name;
    } cases[] = {
        {"C:\\WORK\\NOTES.TXT",   "NOTES.TXT"      },
        {"A:X.C",                 "X.C"            },
        {"src/y.c;2",             "y.c"            },
        {"averyverylongname.txt", "averyverylongna"},
        {"/home/me/notes/",       ""               },
        {"dir\\",                 ""               },
        {"Plain",                 "Plain"          },
    };
    for (const auto& c : cases) {
        // The array is prefilled so the check shows the whole result was written, including an
        // empty name, and no old bytes are left behind.
        char name[BUFFER_NAME_SIZE] = "garbage";
        buffer_name_from_path(name, c.path);
        EXPECT_STREQ(name, c.name) << c.path;
    }
}

class LoadBufferFile : public EditorTest {
protected:
    // Gives the file's full path as a string, so a test can pass it straight to a command with
    // c_str().
    std::string make_file(const char* name, const std::string& bytes) const {
        return folder.make_file(name, bytes);
    }

    /// The message the user is left with.
    std::string message_line() { return terminal.screen().row(terminal.screen().rows() - 1); }

    // Searches all output since the last take_output, so it still finds a message that a later one
    // has overwritten; message_line sees only the bottom row.
    bool message_shown(const std::string& text) const {
        return terminal.output().find(text) != std::string::npos;
    }

    Buffer* buffer() const { return editor.current_buffer; }
    Lines lines() const { return buffer_lines(editor.current_buffer); }

    TempFolder folder;
    // This is a reference into folder and is declared after it, so folder is already built when
    // the reference binds.
    const fs::path& dir = folder.path();
};

// In the last case the second line ends in a bare LF, so the file is not read as DOS and the CR
// stays in the text. NUL bytes are kept as they are: "a\0b\r\n\0\n" gives the lines "a\0b\r" and
// "\0".
TEST_F(LoadBufferFile, ReadsLinesWithCountMessage) {
    const struct {
        std::string bytes;
        Lines lines;
        const char* message;
    } cases[] = {
        {"",                {},                      "[Read 0 lines]"},
        {"one\r\n",         {"one"},                 "[Read 1 line]" },
        {"one\ntwo\nthree", {"one", "two", "three"}, "[Read 3 lines]"},
        {"a\0b\r\n\0\n"s,   {"a\0b\r"s, "\0"s},      "[Read 2 lines]"},
    };
    for (const auto& c : cases) {
        // Clears the output left by the previous case, so the check for "[Reading file...]" sees
        // only this load.
        terminal.take_output();
        EXPECT_EQ(load_buffer_file(make_file("text", c.bytes).c_str()), TRUE);
        EXPECT_EQ(lines(), c.lines);
        EXPECT_TRUE(message_shown("[Reading file...]"));
        EXPECT_EQ(message_line(), c.message) << c.message;
        EXPECT_EQ(buffer()->flags & BUF_CHANGED, 0);
    }
}

TEST_F(LoadBufferFile, BufferTakesTheLayoutOfItsFile) {
    const struct {
        const char* what;
        std::string bytes;
        Lines lines;
        // The braced formats give crlf_line_ends, last_line_ended and end_mark, in that order. For
        // example, "a\nb" gives all false because its last line has no end, and an empty file
        // counts as having its last line ended.
        FileFormat format;
    } cases[] = {
        {"DOS file",                  "a\r\nb\r\n\x1a", {"a", "b"},                 {true, true, true}   },
        {"Linux file",                "a\nb",           {"a", "b"},                 {false, false, false}},
        {"DOS lines, then a bare LF",
         "a\r\nb\r\nc\nd\r\n",                          {"a\r", "b\r", "c", "d\r"},
         {false, true, false}                                                                            },
        {"empty file",                "",               {},                         {false, true, false} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Preset to a format that no case expects, so any field the load failed to set would show
        // up as wrong.
        buffer()->format = {true, false, true};
        EXPECT_EQ(load_buffer_file(make_file("text", c.bytes).c_str()), TRUE);
        EXPECT_EQ(lines(), c.lines);
        EXPECT_EQ(buffer()->format, c.format);
    }
    // A missing file still resets the buffer's format, to the default.
    load_buffer_file(folder.file("absent").c_str());
    EXPECT_EQ(buffer()->format, FileFormat{}) << "a new file is a Linux file";
}

TEST_F(LoadBufferFile, LongLinesAreReadWhole) {
    // Each length, up to 3,000,000 bytes, must come back as exactly one line.
    for (const std::size_t length : {255u, 600u, 100'000u, 3'000'000u}) {
        EXPECT_EQ(load_buffer_file(make_file("long", std::string(length, 'x') + "\n").c_str()),
                  TRUE);
        EXPECT_EQ(lines(), Lines{std::string(length, 'x')});
        EXPECT_EQ(message_line(), "[Read 1 line]");
    }
}

// Big files are read while a second thread makes the line store's pages present ahead of the
// reading, never more than the file's size ahead: the lines must come out as from any other
// file, and the store they take must be more than that size, or pages were taken for nothing.
TEST_F(LoadBufferFile, BigFileReadsLineForLine) {
    Lines expected;
    std::string bytes;
    // Builds at least 6 MiB (6,291,456 bytes) of text, enough to be a big file.
    for (int i = 0; bytes.size() < (6u << 20); ++i) {
        // The first line end is CR LF, so the file reads as a DOS file until the second.
        const std::string text =
            std::string(static_cast<std::size_t>(i % 97), static_cast<char>('a' + i % 26)) +
            std::to_string(i);
        const bool crlf = i % 3 == 0;
        expected.push_back(crlf ? text + "\r" : text);
        bytes += text + (crlf ? "\r\n" : "\n");
    }
    const std::size_t used_before = arena_bytes_used();
    EXPECT_EQ(load_buffer_file(make_file("big", bytes).c_str()), TRUE);
    EXPECT_EQ(lines(), expected);
    EXPECT_EQ(message_line(), "[Read " + std::to_string(expected.size()) + " lines]");
    EXPECT_GT(arena_bytes_used() - used_before, bytes.size());
}

TEST_F(LoadBufferFile, ControlGStopsAReadKeepingTheLinesReadButNotTheName) {
    std::string bytes;
    // About 4 MiB of short numbered lines, so the read is still going when the key is seen.
    for (int i = 0; bytes.size() < (4u << 20); ++i) bytes += "line " + std::to_string(i) + "\n";
    const std::string file = make_file("big", bytes);
    // A key is reported as waiting, so the Control-G queued below reaches the read before the read
    // ends.
    terminal.key_waiting = true;
    for (const bool insert : {false, true}) {
        SCOPED_TRACE(insert ? "insert-file" : "read-file");
        set_buffer_lines({"mine"});
        copy_text(buffer()->file_name, FILE_NAME_SIZE, "mine.txt");
        terminal.add_keys("\x07");
        // An aborted insert-file fails the same way an aborted read-file does.
        EXPECT_EQ(insert ? insert_file_lines(file.c_str()) : load_buffer_file(file.c_str()), FALSE);
        EXPECT_EQ(message_line(), "[Aborted]");
        const Lines read = lines();
        // More than one line shows that the read had started before it was stopped.
        EXPECT_GT(read.size(), 1u);
        EXPECT_LT(read.size(), 400'000u);
        EXPECT_EQ(read[0], "line 0");
        // An aborted read-file leaves the buffer without a file name, while insert-file keeps the
        // buffer's own name.
        EXPECT_STREQ(buffer()->file_name, insert ? "mine.txt" : "");
    }
}

TEST_F(LoadBufferFile, MissingFileIsNewWithItsName) {
    set_buffer_lines({"old text"});
    const std::string name = (dir / "absent.txt").string();
    // A missing file returns FALSE, yet the buffer still takes the name and is left empty.
    EXPECT_EQ(load_buffer_file(name.c_str()), FALSE);
    EXPECT_EQ(message_line(), "[New file]");
    EXPECT_EQ(lines(), Lines{});
    EXPECT_EQ(buffer()->file_name, name);
    // In an empty buffer the dot is on the header, which is the position past the last line.
    EXPECT_EQ(editor.current_window->dot.line, buffer()->header);
}

TEST_F(LoadBufferFile, DirectoryIsAnErrorNotANewFile) {
    // The error message must appear instead of the new-file message, and the buffer must not take
    // the folder's name.
    EXPECT_EQ(load_buffer_file(dir.c_str()), FALSE);
    EXPECT_TRUE(message_shown("Cannot read a directory"));
    EXPECT_FALSE(message_shown("[New file]"));
    EXPECT_EQ(lines(), Lines{});
    EXPECT_STREQ(buffer()->file_name, "") << "a save must not write where nothing was read";
}

// Only names ending in lowercase ".c" or ".h" turn on C mode, and ".c" on its own counts.
TEST_F(LoadBufferFile, CModeFollowsTheNameEnding) {
    const struct {
        const char* name;
        bool cmode;
    } cases[] = {
        {"prog.c", true },
        {"prog.h", true },
        {"prog.C", false},
        {"progc",  false},
        {".c",     true },
        {"c",      false}
    };
    for (const auto& c : cases) {
        // Modes are cleared first, so a C mode left over from the previous case cannot make a case
        // pass.
        buffer()->modes = 0;
        load_buffer_file(make_file(c.name, "int x;\n").c_str());
        EXPECT_EQ((buffer()->modes & MODE_CMODE) != 0, c.cmode) << c.name;
    }
}

TEST_F(LoadBufferFile, EveryWindowOnBufferStartsAtFirstLine) {
    set_buffer_lines({"a", "b", "c"});
    Window* top = editor.current_window;
    top->rows = 11;
    // The second window is a copy of the first, placed below its 11 rows.
    Window second = *top;
    Window* below = &second;
    below->top_row = 12;
    top->next = below;
    // The buffer is counted as shown in two windows. Both changes are undone at the end because
    // second is a local.
    ++buffer()->window_count;
    for (Window* wp : {top, below}) {
        // Each window starts on later lines with its redraw flags cleared, so the checks see only
        // what the load set.
        wp->top_line = nth_line(1);
        wp->dot = {nth_line(2), 1};
        wp->mark.line = nth_line(1);
        wp->redraw = 0;
    }
    ASSERT_EQ(load_buffer_file(make_file("text", "first\nsecond\n").c_str()), TRUE);
    for (const Window* wp : {top, below}) {
        EXPECT_EQ(wp->top_line, nth_line(0));
        EXPECT_EQ(wp->dot.line, nth_line(0));
        EXPECT_EQ(wp->dot.offset, 0);
        // The load clears the mark in every window on the buffer.
        EXPECT_EQ(wp->mark.line, nullptr);
        EXPECT_EQ(wp->redraw & (REDRAW_HARD | REDRAW_MODE), REDRAW_HARD | REDRAW_MODE);
    }
    top->next = nullptr;
    --buffer()->window_count;
}

TEST_F(LoadBufferFile, ChangedBufferAsksBeforeDiscarding) {
    set_buffer_lines({"mine"});
    buffer()->flags |= BUF_CHANGED;
    const std::string file = make_file("text", "theirs\n");

    // Answering n keeps the changed lines, and the buffer does not take the file's name.
    terminal.add_keys("n");
    EXPECT_EQ(load_buffer_file(file.c_str()), FALSE);
    EXPECT_TRUE(message_shown("Discard changes"));
    EXPECT_EQ(lines(), Lines{"mine"});
    EXPECT_STREQ(buffer()->file_name, "");

    terminal.add_keys("y");
    EXPECT_EQ(load_buffer_file(file.c_str()), TRUE);
    EXPECT_EQ(lines(), Lines{"theirs"});
    EXPECT_EQ(buffer()->flags & BUF_CHANGED, 0);
}

TEST_F(LoadBufferFile, ReadingClearsInternalAndChangedFlags) {
    set_buffer_lines({"listing"});
    buffer()->flags = BUF_INTERNAL | BUF_CHANGED;  // internal text goes without a question
    ASSERT_EQ(load_buffer_file(make_file("text", "a\nb\n").c_str()), TRUE);
    // After the load the flags are exactly zero: both the internal and the changed flag are gone.
    EXPECT_EQ(buffer()->flags, 0);
}

TEST_F(LoadBufferFile, BufferOwnFileNameServesAsArgument) {
    // The argument points into the buffer's own file_name, which the load rewrites. The file is
    // still read, and the name is kept.
    copy_text(buffer()->file_name, FILE_NAME_SIZE, make_file("later.c", "x\n").c_str());
    EXPECT_EQ(load_buffer_file(buffer()->file_name), TRUE);
    EXPECT_EQ(lines(), Lines{"x"});
    EXPECT_EQ(buffer()->file_name, (dir / "later.c").string());
}

using InsertFileLines = LoadBufferFile;

TEST_F(InsertFileLines, LinesGoBeforeTheDotLineBetweenMarkAndDot) {
    const struct {
        const char* what;
        Lines lines;
        int dot_line;  // index; the number of lines for the end of the buffer
        std::string file;
        Lines result;
        int mark_after;
        int dot_after;
        const char* message;
    } cases[] = {
        {"inside",
         {"a", "b", "c"},
         1,                              "x\r\ny\r\n",
         {"a", "x", "y", "b", "c"},
         1,                                                                3,
         "[Inserted 2 lines]"                                                                     },
        {"first line",    {"a", "b"}, 0, "x\n",        {"x", "a", "b"}, 0, 1, "[Inserted 1 line]" },
        {"end of buffer", {"a"},      1, "x\ny\n",     {"a", "x", "y"}, 1, 3, "[Inserted 2 lines]"},
        {"empty buffer",  {},         0, "x\n",        {"x"},           0, 1, "[Inserted 1 line]" },
        {"empty file",    {"a", "b"}, 1, "",           {"a", "b"},      1, 1, "[Inserted 0 lines]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        set_buffer_lines(c.lines);
        Window* wp = editor.current_window;
        // The dot is at offset 1 inside a line, or at 0 at the end of the buffer. In the "inside"
        // case, x and y go before b: the mark lands on x at index 1, and the dot stays on b, now
        // at index 3, at offset 0.
        wp->dot = {nth_line(c.dot_line), c.dot_line < static_cast<int>(c.lines.size()) ? 1 : 0};
        terminal.take_output();
        EXPECT_EQ(insert_file_lines(make_file("insert", c.file).c_str()), TRUE);
        EXPECT_EQ(lines(), c.result);
        EXPECT_TRUE(message_shown("[Inserting file]"));
        EXPECT_EQ(message_line(), c.message);
        EXPECT_EQ(wp->dot.line, nth_line(c.dot_after));
        EXPECT_EQ(wp->dot.offset, 0);
        EXPECT_EQ(wp->mark.line, nth_line(c.mark_after));
        EXPECT_EQ(wp->mark.offset, 0);
        // The buffer's own copies of dot and mark must match the window's.
        EXPECT_EQ(buffer()->dot.line, wp->dot.line);
        EXPECT_EQ(buffer()->mark.line, wp->mark.line);
        EXPECT_NE(buffer()->flags & BUF_CHANGED, 0);
    }
}

TEST_F(InsertFileLines, MissingFileChangesNothing) {
    set_buffer_lines({"a"});
    EXPECT_EQ(insert_file_lines(folder.file("absent").c_str()), FALSE);
    EXPECT_EQ(message_line(), "[No such file]");
    EXPECT_EQ(lines(), Lines{"a"});
    EXPECT_EQ(buffer()->flags & BUF_CHANGED, 0);
}

TEST_F(InsertFileLines, EveryWindowOnTheBufferShowsTheNewLines) {
    set_buffer_lines({"a", "b"});
    Window* top = editor.current_window;
    top->rows = 11;
    Window second = *top;
    second.top_row = 12;
    top->next = &second;
    ++buffer()->window_count;
    // Both redraw flags are cleared, so the checks see only what the insert set.
    top->redraw = second.redraw = 0;
    ASSERT_EQ(insert_file_lines(make_file("insert", "x\n").c_str()), TRUE);
    EXPECT_NE(second.redraw & REDRAW_HARD, 0);
    EXPECT_NE(second.redraw & REDRAW_MODE, 0) << "its mode line shows the change";
    top->next = nullptr;
    --buffer()->window_count;
}

// Someone else's changes to a file on disk, made between the editor's reading and its save.
void append_text(const fs::path& file) {
    // The file grows, so its size differs from the size it had when read.
    std::ofstream(file, std::ios::app) << "theirs\n";
}
// "MINE\n" has the same size as "mine\n", so only the modification time, 60 seconds later, shows
// the change. UTIME_OMIT leaves the access time alone.
void rewrite_same_size_later(const fs::path& file) {
    std::ofstream(file, std::ios::trunc) << "MINE\n";
    const timespec later[2] = {
        {0,                       UTIME_OMIT},
        {std::time(nullptr) + 60, 0         }
    };
    utimensat(AT_FDCWD, file.c_str(), later, 0);
}
// Another file takes the name, and it differs in size as well.
void replace_by_rename(const fs::path& file) {
    std::ofstream(file.string() + ".new") << "theirs\n";
    fs::rename(file.string() + ".new", file);
}
// The name becomes a symlink, so a yes writes through the link into "elsewhere".
void link_to_another_file(const fs::path& file) {
    std::ofstream(file.parent_path() / "elsewhere") << "theirs\n";
    fs::remove(file);
    fs::create_symlink("elsewhere", file);
}

class ChangedOnDisk : public LoadBufferFile {
protected:
    /// Reads "mine" from `name` and types an x, as a user about to save.
    std::string open_and_type(const char* name) {
        // Typing x makes the line "xmine". Taking the output means asked() sees only what the save
        // shows.
        std::string file = make_file(name, "mine\n");
        EXPECT_EQ(load_buffer_file(file.c_str()), TRUE);
        insert_chars(1, 'x');
        terminal.take_output();
        return file;
    }
    bool asked() const {
        return message_shown("File changed on disk since it was read. Save anyway [y/n]? ");
    }
};

TEST_F(ChangedOnDisk, SaveAsksBeforeWritingOverAChangeMadeElsewhere) {
    const struct {
        const char* what;
        void (*change)(const fs::path& file);
        const char* written;  // the file that a yes writes into
    } cases[] = {
        {"text added",                   append_text,             "text"     },
        {"same size, later time",        rewrite_same_size_later, "text"     },
        {"replaced by another file",     replace_by_rename,       "text"     },
        {"replaced by a link to a file", link_to_another_file,    "elsewhere"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string file = open_and_type("text");
        c.change(file);
        const std::string theirs = read_file_bytes(file);
        terminal.add_keys("n");
        // Answering n leaves the other writer's bytes in place and keeps the buffer marked
        // changed.
        EXPECT_EQ(save_file(FALSE, 1), FALSE);
        EXPECT_TRUE(asked());
        EXPECT_EQ(message_line(), "[Not saved]");
        EXPECT_EQ(read_file_bytes(file), theirs);
        EXPECT_NE(buffer()->flags & BUF_CHANGED, 0);

        terminal.add_keys("y");
        EXPECT_EQ(save_file(FALSE, 1), TRUE);
        EXPECT_TRUE(asked());
        EXPECT_EQ(read_file_bytes((dir / c.written).string()), "xmine\n");
        EXPECT_EQ(buffer()->flags & BUF_CHANGED, 0);
        // Both files are removed, so the next case starts from a fresh file.
        fs::remove(dir / "elsewhere");
        fs::remove(file);
    }
}

TEST_F(ChangedOnDisk, NoQuestionWhenNoOneElseChangedTheFile) {
    const std::string file = open_and_type("text");
    EXPECT_EQ(save_file(FALSE, 1), TRUE);
    insert_chars(1, 'y');
    EXPECT_EQ(save_file(FALSE, 1), TRUE) << "its own save is no change made elsewhere";
    EXPECT_EQ(read_file_bytes(file), "xymine\n");

    insert_chars(1, 'z');
    // The file is deleted behind the editor's back. The save then writes it again without asking.
    fs::remove(file);
    EXPECT_EQ(save_file(FALSE, 1), TRUE) << "a file deleted meanwhile is written again";
    EXPECT_EQ(read_file_bytes(file), "xyzmine\n");

    // Writing to another name, or after the name changed, is not writing over this file.
    append_text(file);
    // write-file prompts for a name, and the queued reply is the copy's path.
    terminal.add_keys(folder.file("copy") + "\r");
    EXPECT_EQ(write_file(FALSE, 1), TRUE);
    append_text(dir / "copy");
    terminal.add_keys(file + "\r");
    insert_chars(1, '!');
    EXPECT_EQ(change_file_name(FALSE, 1), TRUE);
    // The text appended to the file before the copy was written is overwritten without a question,
    // because the name was changed back in between.
    EXPECT_EQ(save_file(FALSE, 1), TRUE);
    EXPECT_EQ(read_file_bytes(file), "xyz!mine\n");
    EXPECT_FALSE(asked());
}

TEST_F(ChangedOnDisk, QuickExitAsksToo) {
    Buffer* shown = buffer();
    // The file is opened in a second buffer, and the first is shown again, so quick_exit meets a
    // changed buffer that is not on the screen.
    switch_buffer(lookup_buffer("text", true, 0));
    const std::string file = open_and_type("text");
    switch_buffer(shown);
    append_text(file);
    terminal.add_keys("nn");  // not saved, and then not left either
    // Refusing both the save and the exit leaves the file with the other writer's line.
    EXPECT_EQ(quick_exit(FALSE, 1), FALSE);
    EXPECT_TRUE(asked());
    // The question names no file: the buffer it is about was on the screen when it was asked.
    EXPECT_NE(terminal.output().find("File: " + file), std::string::npos);
    EXPECT_EQ(read_file_bytes(file), "mine\ntheirs\n");
    EXPECT_EQ(buffer(), shown);
}

TEST_F(ChangedOnDisk, ANewFileMadeElsewhereMeanwhileIsAChange) {
    const std::string file = folder.file("new.txt");
    // A new file returns FALSE; a file that appears at that name before the save counts as a
    // change.
    EXPECT_EQ(load_buffer_file(file.c_str()), FALSE);
    insert_chars(1, 'x');
    std::ofstream(file) << "theirs\n";
    terminal.add_keys("n");
    EXPECT_EQ(save_file(FALSE, 1), FALSE);
    EXPECT_TRUE(asked());
    EXPECT_EQ(read_file_bytes(file), "theirs\n");
}

using FileNameReply = LoadBufferFile;

TEST_F(FileNameReply, ANameTooLongForTheSystemIsRefusedNotCut) {
    // Cut to the longest name there may be, the reply would name another file.
    const std::string longest = folder.file(std::string(FILE_NAME_SIZE, 'n'));
    // The path is cut to FILE_NAME_SIZE characters, one more than a buffer of FILE_NAME_SIZE bytes
    // can hold with its terminator; fits is one character shorter.
    const std::string too_long = longest.substr(0, FILE_NAME_SIZE);
    const std::string fits = longest.substr(0, FILE_NAME_SIZE - 1);
    set_buffer_lines({"text"});
    copy_text(buffer()->file_name, FILE_NAME_SIZE, "mine.txt");
    // Each of these commands prompts for a file name, and each must refuse the long reply without
    // changing the buffer's name or lines.
    const Command commands[] = {write_file, read_file, insert_file,
                                find_file,  view_file, change_file_name};
    for (const Command command : commands) {
        terminal.add_keys(too_long + "\r");
        terminal.take_output();
        EXPECT_EQ(command(FALSE, 1), FALSE);
        EXPECT_EQ(message_line(), "[File name too long]");
        EXPECT_STREQ(buffer()->file_name, "mine.txt");
        EXPECT_EQ(lines(), Lines{"text"});
    }
    // No command created a file from the refused name.
    EXPECT_TRUE(fs::is_empty(dir));

    terminal.add_keys(fits + "\r");
    EXPECT_EQ(change_file_name(FALSE, 1), TRUE) << "the longest name there may be is taken";
    EXPECT_EQ(buffer()->file_name, fits);
}

using VisitFile = LoadBufferFile;

TEST_F(VisitFile, EmptyReplyReadsIntoTheTakenBufferForGood) {
    fs::create_directories(dir / "a");
    fs::create_directories(dir / "b");
    // The buffer name "x.txt" is taken by an unread buffer whose file lives in "a". Visiting
    // "b/x.txt" asks for a buffer name, and the empty reply reuses that buffer.
    Buffer* taken = lookup_buffer("x.txt", true, 0);
    copy_text(taken->file_name, FILE_NAME_SIZE, make_file("a/x.txt", "from a\n").c_str());
    taken->active = false;  // a later file of the command line, not read yet
    const std::string other = make_file("b/x.txt", "from b\n");

    terminal.add_keys("\r");
    EXPECT_EQ(visit_file(other.c_str()), TRUE);
    EXPECT_TRUE(message_shown("Buffer name: "));
    EXPECT_EQ(buffer(), taken);
    EXPECT_EQ(lines(), Lines{"from b"});
    EXPECT_EQ(buffer()->file_name, other);
    const std::string output = terminal.output();
    // The first and last "[Reading file...]" are the same, so only one read took place.
    EXPECT_EQ(output.find("[Reading file...]"), output.rfind("[Reading file...]"))
        << "its own file is not read before this one replaces it";
    EXPECT_TRUE(taken->active) << "showing it again must not read its file again";
}

TEST_F(VisitFile, BuiltinBufferNameCannotBeTaken) {
    Buffer* before = buffer();
    // The file's name would give the buffer a built-in name, so the visit fails and the shown
    // buffer stays current.
    EXPECT_EQ(visit_file(make_file("[List]", "x\n").c_str()), FALSE);
    EXPECT_EQ(message_line(), "Cannot create buffer");
    EXPECT_EQ(buffer(), before);
}

}  // namespace
}  // namespace pelmo::test
