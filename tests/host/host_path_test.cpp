/*
 * Checks that with a path map set, saving, reading and the search path all reach only the mapped
 * files, while the editor keeps and reports the names it was given. The fixture maps a name by
 * putting "m" before it and turning each '/' into ':', inside a temporary folder.
 */
#include "host/host_path.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "command/command_lines.hpp"
#include "files/file_commands.hpp"
#include "support/editor_fixture.hpp"
#include "support/temp_folder.hpp"
#include "text/records.hpp"

namespace pelmo::test {
namespace {

namespace fs = std::filesystem;

/// Maps every name to one file of a temporary folder: "/etc/x" becomes "m:etc:x" there.
class MappedPaths : public EditorTest {
protected:
    void SetUp() override {
        EditorTest::SetUp();
        // The map lambda captures nothing, so it reaches the folder through this static member,
        // set afresh for each test.
        mapped_into = &folder;
        set_path_map([](const char* name) {
            std::string flat = "m";
            // "/no/such/folder/out" becomes "m:no:such:folder:out".
            for (const char* p = name; *p != '\0'; ++p) flat += *p == '/' ? ':' : *p;
            return mapped_into->file(flat);
        });
    }
    void TearDown() override { set_path_map(nullptr); }

    std::vector<std::string> files() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder.path())) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    static inline const TempFolder* mapped_into = nullptr;
    TempFolder folder;
};

TEST_F(MappedPaths, SavesReadsAndSearchesOnlyUnderTheMappedNames) {
    set_buffer_lines({"text"});
    // The save succeeds though /no/such/folder does not exist, since only the mapped name is used.
    EXPECT_EQ(save_buffer_to_file("/no/such/folder/out"), TRUE);
    EXPECT_EQ(files(), (std::vector<std::string>{"m:no:such:folder:out"}))
        << "the temporary was made beside the mapped name, and renamed";
    EXPECT_EQ(read_file_bytes(folder.file("m:no:such:folder:out")), "text\n");

    EXPECT_EQ(load_buffer_file("/no/such/folder/out"), TRUE);
    EXPECT_EQ(buffer_lines(editor.current_buffer), (std::vector<std::string>{"text"}));
    EXPECT_STREQ(editor.current_buffer->file_name, "/no/such/folder/out")
        << "the editor keeps the name it was given";

    folder.make_file("m:etc:pelmo:pelmo.hlp", "help\n");
    char path[FILE_NAME_SIZE];
    // The file is found under its mapped name, yet the path given back is the unmapped one.
    ASSERT_TRUE(find_on_search_path("pelmo.hlp", path));
    EXPECT_STREQ(path, "/etc/pelmo/pelmo.hlp");
}

}  // namespace
}  // namespace pelmo::test
