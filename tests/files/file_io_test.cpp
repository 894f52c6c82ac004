#include "files/file_io.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "support/editor_fixture.hpp"
#include "support/temp_folder.hpp"

namespace pelmo::test {
namespace {

namespace fs = std::filesystem;

using namespace std::string_literals;

constexpr int READ_SIZE = 256;

/// One result of file_read_line with the text it delivered.
struct Read {
    int result;
    std::string text;
    bool operator==(const Read&) const = default;
};

void PrintTo(const Read& read, std::ostream* out) {
    *out << "{" << read.result << ", " << read.text.size() << " bytes \"" << read.text << "\"}";
}

const Read END{FILE_END, ""};

Read ok(const std::string& text) {
    return {FILE_OK, text};
}
Read piece(const std::string& text) {
    return {FILE_LONG_LINE, text};
}

class FileIo : public EditorTest {
protected:
    void TearDown() override { file_close(); }

    std::string path(const char* name) const { return folder.file(name); }
    std::string make_file(const std::string& bytes) const {
        return folder.make_file("text", bytes);
    }
    static std::string contents(const std::string& name) { return read_file_bytes(name); }

    /// Every read up to and including the first FILE_END or FILE_ERROR, through the copying
    /// reader or, with `in_place`, the one that hands out text where it lies.
    std::vector<Read> read_all() const {
        std::vector<Read> reads;
        for (;;) {
            unsigned char buffer[READ_SIZE];
            const unsigned char* text = buffer;
            int length = -1;
            const int result = in_place ? file_read_line_in_place(buffer, READ_SIZE, text, length)
                                        : file_read_line(buffer, READ_SIZE, length);
            if (text == buffer) {
                EXPECT_EQ(buffer[length], '\0') << "the text is terminated after its length";
            }
            reads.push_back({result, std::string(reinterpret_cast<const char*>(text),
                                                 static_cast<std::size_t>(length))});
            if (result != FILE_OK && result != FILE_LONG_LINE) return reads;
        }
    }

    std::vector<Read> read_file(const std::string& bytes) {
        EXPECT_EQ(file_open_read(make_file(bytes).c_str()), FILE_OK);
        std::vector<Read> reads = read_all();
        EXPECT_EQ(file_close(), FILE_OK);
        return reads;
    }

    bool message_shown(const std::string& text) const {
        return terminal.output().find(text) != std::string::npos;
    }

    TempFolder folder;
    const fs::path& dir = folder.path();
    bool in_place = false;
};

TEST_F(FileIo, ReadsBytesAsLines) {
    const std::string x254(254, 'a'), x255(255, 'b'), x600(600, 'c'), c255(255, 'c'),
        c300(300, 'c'), c90(90, 'c'), c45(45, 'c');
    const struct {
        const char* what;
        std::string bytes;
        std::vector<Read> reads;
    } cases[] = {
        {"CR LF",                  "abc\r\ndef\r\n",           {ok("abc"), ok("def"), END}             },
        {"bare LF",                "abc\ndef\n",               {ok("abc"), ok("def"), END}             },
        {"CR inside a line",       "a\rb\n\r\r\n",             {ok("ab"), ok(""), END}                 },
        {"empty lines",            "\n\r\n",                   {ok(""), ok(""), END}                   },
        {"^Z ends the data",       "abc\r\n\x1a"s + "def\r\n", {ok("abc"), END}                        },
        {"^Z inside a line",       "ab\x1a"s + "c\n",          {ok("ab"), END}                         },
        {"empty file",             "",                         {END}                                   },
        {"first byte ^Z",          "\x1a"s + "abc\n",          {END}                                   },
        {"last line without LF",   "abc\ndef",                 {ok("abc"), ok("def"), END}             },
        {"only a line without LF", "abc",                      {ok("abc"), END}                        },
        {"last line ends in CR",   "abc\r",                    {ok("abc"), END}                        },
        {"NUL inside lines",       "a\0b\n\0\n"s,              {ok("a\0b"s), ok("\0"s), END}           },
        {"254 bytes",              x254 + "\r\n",              {ok(x254), END}                         },
        {"255 bytes",              x255 + "\r\n",              {piece(x255), ok(""), END}              },
        {"510 bytes",              x255 + x255 + "\n",         {piece(x255), piece(x255), ok(""), END} },
        {"600 bytes",              x600 + "\n",                {piece(c255), piece(c255), ok(c90), END}},
        {"CR in a long line",      "\r" + x255 + "\r\r\n",     {piece(x255), ok(""), END}              },
        {"300 bytes without LF",   c300,                       {piece(c255), ok(c45), END}             },
        {"255 bytes without LF",   x255,                       {piece(x255), END}                      },
    };
    for (const bool place : {false, true}) {
        in_place = place;
        for (const auto& c : cases) {
            EXPECT_EQ(read_file(c.bytes), c.reads) << c.what << (place ? ", in place" : "");
        }
    }
}

TEST_F(FileIo, LongLinePiecesSayFileHasLongLine) {
    read_file(std::string(254, 'a') + "\n");
    EXPECT_FALSE(message_shown("File has long line"));
    read_file(std::string(255, 'a') + "\n");
    EXPECT_TRUE(message_shown("File has long line"));
}

TEST_F(FileIo, LinesAcrossManyReadsArriveWhole) {
    // Far more than one read's worth, with line ends, CRs and a ^Z falling anywhere in a read;
    // lines with and without CRs alternate so that both of the in-place reader's ways are taken.
    std::string bytes;
    std::vector<Read> expected;
    for (int i = 0; bytes.size() < 1'000'000; ++i) {
        std::string text(static_cast<std::size_t>(i * 7 % 254), static_cast<char>('a' + i % 26));
        if (i % 3 == 0) {
            bytes += text + "\n";
        } else {
            bytes += text.substr(0, text.size() / 2) + "\r" + text.substr(text.size() / 2) + "\r\n";
        }
        expected.push_back(ok(text));
    }
    bytes += "last\x1a" + std::string(1000, 'x');
    expected.push_back(ok("last"));
    expected.push_back(END);
    for (const bool place : {false, true}) {
        in_place = place;
        EXPECT_EQ(read_file(bytes), expected) << (place ? "in place" : "copied");
    }
}

TEST_F(FileIo, ReadingLeavesFileUnchanged) {
    const std::string bytes = "abc\r\nno end\x1a"s + "tail\r\n\0"s;
    const std::string name = make_file(bytes);
    ASSERT_EQ(file_open_read(name.c_str()), FILE_OK);
    read_all();
    EXPECT_EQ(file_close(), FILE_OK);
    EXPECT_EQ(contents(name), bytes);
}

TEST_F(FileIo, WritesLinesInTextFileForm) {
    const struct {
        const char* what;
        std::vector<std::string> lines;
        std::string bytes;
    } cases[] = {
        {"no lines",                   {},                  "\x1a"                   },
        {"x and an empty line",        {"x", ""},           "x\r\n\r\n\x1a"          },
        {"text ending in CR",          {"ab\r", "\r"},      "ab\r\n\r\n\x1a"         },
        {"CR inside, NUL and ^Z pass", {"a\rb", "\0\x1a"s}, "a\rb\r\n\0\x1a\r\n\x1a"s},
    };
    for (const auto& c : cases) {
        const std::string name = make_file("old contents, longer than the new\r\n");
        ASSERT_EQ(file_open_write(name.c_str()), FILE_OK);
        for (const std::string& line : c.lines) {
            EXPECT_EQ(file_write_line(reinterpret_cast<const unsigned char*>(line.data()),
                                      static_cast<int>(line.size())),
                      FILE_OK);
        }
        EXPECT_EQ(file_close(), FILE_OK);
        EXPECT_EQ(contents(name), c.bytes) << c.what;
    }
}

TEST_F(FileIo, WrittenLinesReadBack) {
    const std::string big(100'000, 'w');
    const std::string name = path("round");
    ASSERT_EQ(file_open_write(name.c_str()), FILE_OK);
    for (const std::string& line : {"one"s, big, "two"s}) {
        file_write_line(reinterpret_cast<const unsigned char*>(line.data()),
                        static_cast<int>(line.size()));
    }
    ASSERT_EQ(file_close(), FILE_OK);
    ASSERT_EQ(file_open_read(name.c_str()), FILE_OK);
    std::vector<Read> reads = read_all();
    ASSERT_EQ(reads.size(), 1 + 100'000 / 255 + 1 + 1 + 1u);
    EXPECT_EQ(reads.front(), ok("one"));
    EXPECT_EQ(reads[reads.size() - 3], ok(big.substr(0, 100'000 % 255)));
    EXPECT_EQ(reads[reads.size() - 2], ok("two"));
}

TEST_F(FileIo, MissingFileIsNotFoundSilently) {
    make_file("x\n");
    const std::string output_before = terminal.output();
    EXPECT_EQ(file_open_read(path("absent").c_str()), FILE_NOT_FOUND);
    EXPECT_EQ(file_open_read(path("text/below_a_file").c_str()), FILE_NOT_FOUND);
    EXPECT_EQ(terminal.output(), output_before);
}

TEST_F(FileIo, DirectoryCannotBeRead) {
    EXPECT_EQ(file_open_read(dir.c_str()), FILE_ERROR);
    EXPECT_TRUE(message_shown("Cannot read a directory"));
}

TEST_F(FileIo, UnreadableFileIsAnErrorNotANewFile) {
    if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
    const std::string name = make_file("secret\n");
    ASSERT_EQ(chmod(name.c_str(), 0), 0);
    EXPECT_EQ(file_open_read(name.c_str()), FILE_ERROR);
    EXPECT_TRUE(message_shown("Cannot open file for reading"));
}

TEST_F(FileIo, ReadFailureIsReported) {
    // Reading the start of the process's own memory fails: nothing is mapped at address 0.
    if (file_open_read("/proc/self/mem") != FILE_OK) GTEST_SKIP() << "no /proc/self/mem";
    EXPECT_EQ(read_all(), (std::vector<Read>{
                              {FILE_ERROR, ""}
    }));
    EXPECT_TRUE(message_shown("File read error"));
}

TEST_F(FileIo, FileThatCannotBeCreatedIsAnError) {
    EXPECT_EQ(file_open_write(dir.c_str()), FILE_ERROR);
    EXPECT_TRUE(message_shown("Cannot write a directory"));
    EXPECT_EQ(file_open_write(path("no/such/dir").c_str()), FILE_ERROR);
    EXPECT_TRUE(message_shown("Cannot open file for writing"));
}

TEST_F(FileIo, FullDeviceFailsTheWriteOrTheClose) {
    ASSERT_EQ(file_open_write("/dev/full"), FILE_OK);
    const unsigned char x[] = "x";
    EXPECT_EQ(file_write_line(x, 1), FILE_OK) << "a short line waits in the buffer";
    EXPECT_EQ(file_close(), FILE_ERROR);
    EXPECT_TRUE(message_shown("Error closing file"));

    terminal.take_output();
    ASSERT_EQ(file_open_write("/dev/full"), FILE_OK);
    const std::string big(1 << 20, 'b');
    EXPECT_EQ(file_write_line(reinterpret_cast<const unsigned char*>(big.data()),
                              static_cast<int>(big.size())),
              FILE_ERROR);
    EXPECT_TRUE(message_shown("Write I/O error"));
    terminal.take_output();
    EXPECT_EQ(file_close(), FILE_ERROR);
    EXPECT_FALSE(message_shown("Error closing file")) << "the failure was reported already";
}

TEST_F(FileIo, CloseWithoutOpenFileIsHarmless) {
    EXPECT_EQ(file_close(), FILE_OK);
}

TEST_F(FileIo, DiscardingAWriteLeavesTheTargetAndNoTemporary) {
    const std::string name = make_file("old\r\n\x1a");
    ASSERT_EQ(file_open_write(name.c_str()), FILE_OK);
    file_write_line(reinterpret_cast<const unsigned char*>("new"), 3);
    file_discard();
    EXPECT_EQ(contents(name), "old\r\n\x1a");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
    EXPECT_EQ(file_close(), FILE_OK) << "no file is left open";
}

}  // namespace
}  // namespace pelmo::test
