// An editor whose journals go to a folder of the test's own, for tests of journals and of
// recovery from them.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "command/main_loop.hpp"
#include "display/screen.hpp"
#include "files/buffer_journal.hpp"
#include "support/editor_fixture.hpp"
#include "support/key_notation.hpp"
#include "support/temp_folder.hpp"

namespace pelmo::test {

/// A journal's bytes without the room at its end that no record has filled yet (zeros), as a
/// torn write would find them.
inline std::string without_room(std::string data) {
    while (!data.empty() && data.back() == '\0') data.pop_back();
    return data;
}

/// An editor whose journals go to a folder of the test's own.
class JournalTest : public EditorTest {
protected:
    void SetUp() override {
        setenv("XDG_STATE_HOME", folder.path().c_str(), 1);
        EditorTest::SetUp();
        enable_journals(true);
        ::chdir(folder.path().c_str());
    }
    void TearDown() override {
        ::chdir("/");
        unsetenv("XDG_STATE_HOME");
        reset_journals();
    }

    std::filesystem::path state() const { return folder.path() / "pelmo"; }

    /// The journals in the state folder; with ".kept", those set aside.
    std::vector<std::string> journals(const char* end = ".journal") const {
        std::vector<std::string> found;
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator(state(), ignored)) {
            if (entry.path().extension() == end) found.push_back(entry.path().string());
        }
        return found;
    }

    /// The one journal there is.
    std::string journal_bytes() const {
        const std::vector<std::string> found = journals();
        EXPECT_EQ(found.size(), 1u);
        return found.empty() ? std::string() : read_file_bytes(found.front());
    }

    /// Runs the keys as typed, then updates the screen unless `update` is false.
    void run_keys(const std::string& script, bool update = true) {
        terminal.add_keys(keys_to_bytes(script));
        while (terminal.keys_left() > 0) main_loop_pass();
        if (update) update_screen();
    }

    std::string message() { return terminal.screen().row(terminal.rows); }

    TempFolder folder;
};

}  // namespace pelmo::test
