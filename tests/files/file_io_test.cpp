/*
 * Tests the line-based file layer: reading with file_open_read, file_read_line and
 * file_read_format; writing with file_open_write and file_write_line; and ending with file_close
 * or file_discard. One file is open at a time, so each test opens, reads or writes, then closes,
 * and TearDown closes again so a failed assertion leaves nothing open for the next test. A read is
 * captured as a Read holding the result code, the text and whether a CR was dropped, and whole
 * reads compare as lists ending in FILE_END or FILE_ERROR. Error cases check both the returned
 * code and the message left in the fixture terminal's output.
 */
#include "files/file_io.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "support/editor_fixture.hpp"
#include "support/ordinary_user.hpp"
#include "support/temp_folder.hpp"

namespace pelmo::test {
namespace {

namespace fs = std::filesystem;

using namespace std::string_literals;

/// One result of file_read_line with the text it delivered and whether it dropped a CR.
struct Read {
    // The code file_read_line returned; only FILE_OK reads carry text.
    int result;
    std::string text;
    bool dropped_cr = false;
    // The defaulted comparison covers all three fields, so a read that differs only in dropped_cr
    // still fails an expectation.
    bool operator==(const Read&) const = default;
};

// Googletest finds PrintTo by argument-dependent lookup and uses it in failure messages. Only the
// first 40 bytes of text are printed, so 300000-byte lines do not flood the output, while the byte
// count still shows the full length.
void PrintTo(const Read& read, std::ostream* out) {
    *out << "{" << read.result << ", " << read.text.size() << " bytes \"" << read.text.substr(0, 40)
         << "\"" << (read.dropped_cr ? ", CR dropped" : "") << "}";
}

// What file_read_line yields at the end of the file: no text and no dropped CR. Every successful
// read_all list ends with it.
const Read END{FILE_END, ""};

// A line read whole, with no CR dropped from its end.
Read ok(const std::string& text) {
    return {FILE_OK, text};
}
/// A line whose CR LF line end lost its CR while the file read as a DOS file.
Read crlf(const std::string& text) {
    return {FILE_OK, text, true};
}

// Each constant changes only the fields it names from a default FileFormat. A case therefore
// states the whole expected layout, and EXPECT_EQ checks every part of it at once.
constexpr FileFormat LINUX{};
constexpr FileFormat DOS{.crlf_line_ends = true};
constexpr FileFormat UNENDED{.last_line_ended = false};
constexpr FileFormat DOS_UNENDED{.crlf_line_ends = true, .last_line_ended = false};
constexpr FileFormat MARKED{.end_mark = true};
constexpr FileFormat DOS_MARKED{.crlf_line_ends = true, .end_mark = true};
constexpr FileFormat UNENDED_MARKED{.last_line_ended = false, .end_mark = true};

// Builds on EditorTest for its terminal, whose output holds the messages the error cases look for,
// and adds a temporary folder for the files under test.
class FileIo : public EditorTest {
protected:
    // Closes whatever a test left open. file_close with nothing open returns FILE_OK, as
    // CloseWithoutOpenFileIsHarmless checks, so this is harmless after a test that closed its own
    // file.
    void TearDown() override { file_close(); }

    std::string path(const char* name) const { return folder.file(name); }
    // Every call makes the same name, "text", in the folder, which is why
    // path("text/below_a_file") names something below a regular file.
    std::string make_file(const std::string& bytes) const {
        return folder.make_file("text", bytes);
    }
    static std::string contents(const std::string& name) { return read_file_bytes(name); }

    /// Every read up to and including the first FILE_END or FILE_ERROR.
    static std::vector<Read> read_all() {
        std::vector<Read> reads;
        for (;;) {
            ReadLine line;
            // A fresh ReadLine for each read, so no field carries over from the previous line.
            const int result = file_read_line(line);
            std::string text;
            if (result == FILE_OK) {
                // Copies exactly line.length bytes, so NUL bytes inside a line survive into the
                // Read instead of ending the string.
                text.assign(reinterpret_cast<const char*>(line.text),
                            static_cast<std::size_t>(line.length));
                // When the reader drops the CR of a CR LF end, the CR is expected just past the
                // reported length. This check shows that the CR was really in the file at that
                // spot.
                if (line.dropped_cr) {
                    EXPECT_EQ(line.text[line.length], '\r');
                }
            }
            // dropped_cr is recorded only for FILE_OK, so END and error records compare equal to
            // their plain forms whatever the ReadLine holds.
            reads.push_back({result, text, result == FILE_OK && line.dropped_cr});
            if (result != FILE_OK) return reads;
        }
    }

    // Reads a whole file made from bytes. The layout is fetched after the read reaches FILE_END,
    // since facts such as whether the last line ended or a ^Z mark followed are settled only at
    // the end, and before file_close.
    std::vector<Read> read_file(const std::string& bytes, FileFormat* format = nullptr) {
        EXPECT_EQ(file_open_read(make_file(bytes).c_str()), FILE_OK);
        std::vector<Read> reads = read_all();
        if (format != nullptr) *format = file_read_format();
        EXPECT_EQ(file_close(), FILE_OK);
        return reads;
    }

    // Searches all terminal output so far. Tests that check several messages call
    // terminal.take_output() between them, so an earlier message cannot satisfy a later check.
    bool message_shown(const std::string& text) const {
        return terminal.output().find(text) != std::string::npos;
    }

    TempFolder folder;
    // Declared after folder, so folder is already built when this reference binds to its path.
    const fs::path& dir = folder.path();
};

// The layout is judged over the whole file while CRs are dropped line by line. In "a\r\nb\n" the
// first line still loses its CR, yet the format is LINUX because the second line ends in LF alone.
// In "abc\r\ndef\r" the final CR has no LF after it and stays in the text. Only a ^Z that is the
// very last byte is an end mark; any other ^Z, like any NUL, is text.
TEST_F(FileIo, ReadsLinesAndTheFileLayout) {
    const std::string long_line(300'000, 'x');
    const struct {
        const char* what;
        std::string bytes;
        std::vector<Read> reads;
        FileFormat format;
    } cases[] = {
        {"CR LF",                             "abc\r\ndef\r\n", {crlf("abc"), crlf("def"), END}, DOS           },
        {"LF",                                "abc\ndef\n",     {ok("abc"), ok("def"), END},     LINUX         },
        {"CR LF, then LF",                    "a\r\nb\n",       {crlf("a"), ok("b"), END},       LINUX         },
        {"LF, then CR LF",                    "a\nb\r\n",       {ok("a"), ok("b\r"), END},       LINUX         },
        {"lone CR",                           "a\rb\n\r",       {ok("a\rb"), ok("\r"), END},     UNENDED       },
        {"only CRs",                          "a\rb\r",         {ok("a\rb\r"), END},             UNENDED       },
        {"empty lines",                       "\r\n\r\n",       {crlf(""), crlf(""), END},       DOS           },
        {"empty file",                        "",               {END},                           LINUX         },
        {"no final line end",                 "abc\ndef",       {ok("abc"), ok("def"), END},     UNENDED       },
        {"DOS, no final line end",            "abc\r\ndef\r",   {crlf("abc"), ok("def\r"), END}, DOS_UNENDED   },
        {"^Z mark after CR LF",               "abc\r\n\x1a",    {crlf("abc"), END},              DOS_MARKED    },
        {"^Z mark after LF",                  "abc\n\x1a",      {ok("abc"), END},                MARKED        },
        {"^Z mark ending a line",             "abc\x1a",        {ok("abc"), END},                UNENDED_MARKED},
        {"only the ^Z mark",                  "\x1a",           {END},                           MARKED        },
        {"two ^Z, the last a mark",           "a\x1a\x1a",      {ok("a\x1a"), END},              UNENDED_MARKED},
        {"^Z inside lines is text",
         "ab\x1a"s + "c\n\x1a\n",
         {ok("ab\x1a"
             "c"),
          ok("\x1a"), END},
         LINUX                                                                                                 },
        {"NUL is text",                       "a\0b\n\0\n"s,    {ok("a\0b"s), ok("\0"s), END},   LINUX         },
        {"a line longer than the read-ahead",
         long_line + "\r\n" + long_line,
         {crlf(long_line), ok(long_line), END},
         DOS_UNENDED                                                                                           },
    };
    for (const auto& c : cases) {
        FileFormat format;
        // Each case goes through read_file with its own file; the what label names the failing
        // case.
        EXPECT_EQ(read_file(c.bytes, &format), c.reads) << c.what;
        EXPECT_EQ(format, c.format) << c.what;
    }
}

// Builds about 3000000 bytes of LF-ended lines and expects every one back exactly, then END.
TEST_F(FileIo, LinesAcrossManyReadsArriveWhole) {
    // Far more than one read's worth, with line ends falling anywhere in a read, lines far
    // longer than a read among short ones, and CRs inside lines.
    std::string bytes;
    std::vector<Read> expected;
    for (int i = 0; bytes.size() < 3'000'000; ++i) {
        const std::size_t length =
            i % 50 == 7 ? 200'000 + static_cast<std::size_t>(i) : i * 7 % 300;
        std::string text(length, static_cast<char>('a' + i % 26));
        // Every third line longer than 2 bytes gets a CR in its middle. With no LF right after it,
        // that CR must stay in the text.
        if (i % 3 == 0 && length > 2) text[length / 2] = '\r';
        bytes += text + "\n";
        expected.push_back(ok(text));
    }
    expected.push_back(END);
    EXPECT_EQ(read_file(bytes), expected);
}

TEST_F(FileIo, ReadingLeavesFileUnchanged) {
    // The bytes mix a CR LF end, a ^Z in the middle, a CR LF before the end and a final NUL, so
    // any rewrite of line ends or marks during reading would show.
    const std::string bytes = "abc\r\nno end\x1a"s + "tail\r\n\0"s;
    const std::string name = make_file(bytes);
    ASSERT_EQ(file_open_read(name.c_str()), FILE_OK);
    read_all();
    EXPECT_EQ(file_close(), FILE_OK);
    EXPECT_EQ(contents(name), bytes);
}

// For each case the predicted size from WrittenForm::file_size must match the bytes written. For
// {"x", ""} under DOS_MARKED, 1 text byte plus two 2-byte CR LF ends plus the 1-byte mark gives 6
// bytes, "x\r\n\r\n\x1a". For {"a", ""} under UNENDED_MARKED, the last line has no end: 1 + 1 + 1
// = 3 bytes, "a\n\x1a".
TEST_F(FileIo, WritesLinesInTheFileLayout) {
    const struct {
        std::vector<std::string> lines;
        FileFormat format;
        std::string bytes;
    } cases[] = {
        {{},                  LINUX,          ""               },
        {{},                  MARKED,         "\x1a"           },
        {{"x", ""},           LINUX,          "x\n\n"          },
        {{"x", ""},           DOS_MARKED,     "x\r\n\r\n\x1a"  },
        {{"ab\r", "\r"},      DOS,            "ab\r\r\n\r\r\n" },
        {{"a", "b"},          UNENDED,        "a\nb"           },
        {{"a", "b"},          DOS_UNENDED,    "a\r\nb"         },
        {{"a", ""},           UNENDED_MARKED, "a\n\x1a"        },
        {{"a\rb", "\0\x1a"s}, LINUX,          "a\rb\n\0\x1a\n"s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        // The old contents are longer than any expected result, so a write that kept the old tail
        // would show in the byte comparison.
        const std::string name = make_file("old contents, longer than the new\r\n");
        ASSERT_EQ(file_open_write(name.c_str(), c.format), FILE_OK);
        // The sum of the line lengths, which file_size takes together with the format and the line
        // count.
        long long text_bytes = 0;
        for (const std::string& line : c.lines) {
            EXPECT_EQ(file_write_line(reinterpret_cast<const unsigned char*>(line.data()),
                                      static_cast<int>(line.size())),
                      FILE_OK);
            text_bytes += static_cast<long long>(line.size());
        }
        EXPECT_EQ(file_close(), FILE_OK);
        EXPECT_EQ(contents(name), c.bytes);
        EXPECT_EQ(
            WrittenForm::file_size(c.format, static_cast<long long>(c.lines.size()), text_bytes),
            static_cast<long long>(c.bytes.size()));
    }
}

// A missing file gives FILE_NOT_FOUND and writes nothing to the terminal, which the before and
// after comparison of the output proves.
TEST_F(FileIo, MissingFileIsNotFoundSilently) {
    make_file("x\n");
    const std::string output_before = terminal.output();
    EXPECT_EQ(file_open_read(path("absent").c_str()), FILE_NOT_FOUND);
    // "text" is the regular file made above, so this name runs through a file rather than a folder
    // and still counts as not found.
    EXPECT_EQ(file_open_read(path("text/below_a_file").c_str()), FILE_NOT_FOUND);
    EXPECT_EQ(terminal.output(), output_before);
}

// A LentDescriptor pairs a file name with an already open descriptor. Opening that exact name
// reads the descriptor ("checked") instead of the file now at the name ("swapped in"). Other names
// are unaffected, and the loan covers one opening only.
TEST_F(FileIo, LentDescriptorIsReadInsteadOfTheName) {
    const std::string lent_file = folder.make_file("lent", "checked\n");
    const std::string name = make_file("swapped in\n");
    {
        const LentDescriptor lent(name.c_str(), open(lent_file.c_str(), O_RDONLY | O_CLOEXEC));
        EXPECT_EQ(file_open_read(path("other").c_str()), FILE_NOT_FOUND) << "only for its name";
        ASSERT_EQ(file_open_read(name.c_str()), FILE_OK);
        EXPECT_EQ(read_all(), (std::vector<Read>{ok("checked"), END}));
        EXPECT_EQ(file_close(), FILE_OK);
        ASSERT_EQ(file_open_read(name.c_str()), FILE_OK) << "lent for one reading";
        EXPECT_EQ(read_all(), (std::vector<Read>{ok("swapped in"), END}));
        EXPECT_EQ(file_close(), FILE_OK);
    }
    // Declared outside the block so the descriptor number can be checked after the LentDescriptor
    // is destroyed.
    int unread = -1;
    {
        unread = open(lent_file.c_str(), O_RDONLY | O_CLOEXEC);
        const LentDescriptor lent(name.c_str(), unread);
    }
    // fcntl with F_GETFD returns -1 for a descriptor that is not open, which shows the unused loan
    // closed it.
    EXPECT_EQ(fcntl(unread, F_GETFD), -1) << "a descriptor left unread is closed";
}

TEST_F(FileIo, OnlyRegularFilesAreRead) {
    // A directory is refused with its own message, before any attempt to read it.
    EXPECT_EQ(file_open_read(dir.c_str()), FILE_ERROR);
    EXPECT_TRUE(message_shown("Cannot read a directory"));
    // Opening a FIFO that no one writes would wait for ever, and a device may never end.
    const std::string fifo = path("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& name : {fifo, "/dev/zero"s, "/dev/null"s}) {
        // Clears the output so each name's message is checked on its own.
        terminal.take_output();
        EXPECT_EQ(file_open_read(name.c_str()), FILE_ERROR) << name;
        EXPECT_TRUE(message_shown("[Not a regular file]")) << name;
    }
}

TEST_F(FileIo, UnreadableFileIsAnErrorNotANewFile) {
    const std::string name = make_file("secret\n");
    ASSERT_EQ(chmod(name.c_str(), 0), 0);
    // Root reads every file, so the file is opened as an ordinary user, who may reach it.
    fs::permissions(dir, fs::perms::owner_all | fs::perms::others_exec);
    const OrdinaryUser user;
    if (!user.available()) GTEST_SKIP() << "cannot run as an ordinary user";
    // FILE_ERROR rather than FILE_NOT_FOUND, so a file that exists but cannot be read is never
    // taken for a new file.
    EXPECT_EQ(file_open_read(name.c_str()), FILE_ERROR);
    EXPECT_TRUE(message_shown("Cannot open file for reading"));
}

TEST_F(FileIo, ReadFailureIsReported) {
    // Reading the start of the process's own memory fails: nothing is mapped at address 0.
    if (file_open_read("/proc/self/mem") != FILE_OK) GTEST_SKIP() << "no /proc/self/mem";
    // The open succeeds and the first read fails, so the very first result is FILE_ERROR with no
    // text, and no FILE_END follows.
    EXPECT_EQ(read_all(), (std::vector<Read>{
                              {FILE_ERROR, ""}
    }));
    EXPECT_TRUE(message_shown("File read error"));
}

TEST_F(FileIo, FileThatCannotBeCreatedIsAnError) {
    // Creating a file at the name of a directory has its own message, unlike a missing parent
    // folder.
    EXPECT_EQ(file_open_write(dir.c_str(), LINUX), FILE_ERROR);
    EXPECT_TRUE(message_shown("Cannot write a directory"));
    EXPECT_EQ(file_open_write(path("no/such/dir").c_str(), LINUX), FILE_ERROR);
    EXPECT_TRUE(message_shown("Cannot open file for writing"));
}

// Opening /dev/full succeeds, but writes to it fail. When the failure shows depends on buffering:
// a one-byte line is held back, so the failure comes at file_close, while a 1 << 20 = 1048576-byte
// line forces a write inside file_write_line.
TEST_F(FileIo, FullDeviceFailsTheWriteOrTheClose) {
    ASSERT_EQ(file_open_write("/dev/full", LINUX), FILE_OK);
    const unsigned char x[] = "x";
    EXPECT_EQ(file_write_line(x, 1), FILE_OK) << "a short line waits in the buffer";
    EXPECT_EQ(file_close(), FILE_ERROR);
    EXPECT_TRUE(message_shown("Error closing file"));

    terminal.take_output();
    ASSERT_EQ(file_open_write("/dev/full", LINUX), FILE_OK);
    const std::string big(1 << 20, 'b');
    EXPECT_EQ(file_write_line(reinterpret_cast<const unsigned char*>(big.data()),
                              static_cast<int>(big.size())),
              FILE_ERROR);
    EXPECT_TRUE(message_shown("Write I/O error"));
    terminal.take_output();
    // The close still returns FILE_ERROR after a failed write, but its message is not repeated.
    EXPECT_EQ(file_close(), FILE_ERROR);
    EXPECT_FALSE(message_shown("Error closing file")) << "the failure was reported already";
}

TEST_F(FileIo, CloseWithoutOpenFileIsHarmless) {
    EXPECT_EQ(file_close(), FILE_OK);
}

// After file_discard the target keeps its old bytes, and the folder holds exactly one entry, so no
// other file written along the way remains.
TEST_F(FileIo, DiscardingAWriteLeavesTheTargetAndNoTemporary) {
    const std::string name = make_file("old\r\n\x1a");
    ASSERT_EQ(file_open_write(name.c_str(), LINUX), FILE_OK);
    file_write_line(reinterpret_cast<const unsigned char*>("new"), 3);
    file_discard();
    EXPECT_EQ(contents(name), "old\r\n\x1a");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
    // file_discard leaves no file open, so the following close has nothing to fail on.
    EXPECT_EQ(file_close(), FILE_OK) << "no file is left open";
}

}  // namespace
}  // namespace pelmo::test
