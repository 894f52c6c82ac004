// A file opened and saved comes back byte for byte, whatever its bytes: its line ends, a last
// line without one, a ^Z anywhere, NUL bytes and lines of any length.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "command/keys.hpp"
#include "command/main_loop.hpp"
#include "files/file_commands.hpp"
#include "support/editor_fixture.hpp"
#include "support/temp_folder.hpp"

namespace pelmo::test {
namespace {

using namespace std::string_literals;

/// `size` bytes from a fixed seed; with `text_like` mostly letters, line ends, CR, ^Z and NUL,
/// so that short files try every layout those bytes can make.
std::string random_bytes(unsigned seed, std::size_t size, bool text_like) {
    static const std::string TEXT_BYTES = "ab \t\r\r\n\n\n\x1a\0"s;
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes) {
        c = text_like ? TEXT_BYTES[random() % TEXT_BYTES.size()] : static_cast<char>(random());
    }
    return bytes;
}

class RoundTrip : public EditorTest {
protected:
    /// Reads the file as the editor reads a file named on its command line.
    void open(const std::string& name) const {
        copy_text(editor.current_buffer->file_name, FILE_NAME_SIZE, name.c_str());
        ASSERT_EQ(load_buffer_file(name.c_str()), TRUE);
    }

    /// Types x at the start and deletes it; in an empty buffer the typing made a line, which
    /// goes too. Then saves.
    void touch_and_save() {
        const bool empty = editor.current_buffer->header->next() == editor.current_buffer->header;
        execute_key('x', FALSE, 1);
        execute_key(KEY_CONTROL | 'H', FALSE, 1);
        if (empty) execute_key(KEY_CONTROL | 'K', FALSE, 1);
        ASSERT_NE(editor.current_buffer->flags & BUF_CHANGED, 0);
        ASSERT_EQ(execute_key(KEY_CX | KEY_CONTROL | 'S', FALSE, 1), TRUE);
    }

    TempFolder folder;
};

TEST_F(RoundTrip, FilesTouchedByKeysAndSavedComeBackByteForByte) {
    const std::string long_line = std::string(100'000, 'w') + "\n" + "short\n";
    const std::string some_binary = random_bytes(1, 5000, false);
    const std::string more_binary = random_bytes(2, 70'000, false);
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"LF",                           "int main() {\n\treturn 0;\n}\n"},
        {"CR LF",                        "[core]\r\n\tbare = false\r\n"  },
        {"CR LF and a ^Z mark",          "REM old\r\n\r\n\x1a"           },
        {"mixed line ends",              "a\r\nb\nc\r\n"                 },
        {"a lone CR in a line",          "progress\r50%\rdone\n"         },
        {"a line ending in CR, then LF", "a\r\r\nb\r\n"                  },
        {"^Z in the middle",             "before\x1a"s + "after\nmore\n" },
        {"^Z at the end, no line end",   "last\x1a"                      },
        {"no final line end",            "#!/bin/sh\necho hi"            },
        {"CR LF, no final line end",     "one\r\ntwo"                    },
        {"a 100,000-byte line",          long_line                       },
        {"NUL bytes",                    "a\0b\n\0\n\0"s                 },
        {"empty file",                   ""                              },
        {"only ^Z",                      "\x1a"                          },
        {"only a line end",              "\n"                            },
        {"only CR LF",                   "\r\n"                          },
        {"random binary bytes",          some_binary                     },
        {"more random binary bytes",     more_binary                     },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = folder.make_file("file", c.bytes);
        open(name);
        touch_and_save();
        EXPECT_EQ(read_file_bytes(name), c.bytes);
    }
}

TEST_F(RoundTrip, EveryShortFileOfLineEndsCRsAndControlZComesBack) {
    // Every file of up to four of the bytes that make a layout, then longer random ones.
    std::vector<std::string> files = {""};
    for (std::size_t i = 0; i < files.size() && files[i].size() < 4; ++i) {
        for (const char c : "a\r\n\x1a"s) files.push_back(files[i] + c);
    }
    for (unsigned seed = 0; seed < 200; ++seed)
        files.push_back(random_bytes(seed, 5 + seed % 9, true));
    for (const std::string& bytes : files) {
        const std::string name = folder.make_file("file", bytes);
        open(name);
        ASSERT_EQ(save_buffer_to_file(name.c_str()), TRUE);
        ASSERT_EQ(read_file_bytes(name), bytes) << testing::PrintToString(bytes);
    }
}

}  // namespace
}  // namespace pelmo::test
