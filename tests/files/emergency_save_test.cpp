#include "files/emergency_save.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "buffers/buffer.hpp"
#include "files/file_commands.hpp"
#include "support/editor_fixture.hpp"
#include "support/temp_folder.hpp"
#include "text/line.hpp"

namespace pelmo::test {
namespace {

namespace fs = std::filesystem;

using namespace std::string_literals;
using Lines = std::vector<std::string>;

/// Sets an environment variable for the object's life; nullopt unsets it.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const std::optional<std::string>& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) {
            setenv(name, value->c_str(), 1);
        } else {
            unsetenv(name);
        }
    }
    ~ScopedVariable() {
        if (old_) {
            setenv(name_, old_->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

/// Runs in a folder of its own, with a home folder beside it and the usual umask, so that the
/// places an emergency file may go are all inside the test's folder.
class EmergencySave : public EditorTest {
protected:
    void SetUp() override {
        EditorTest::SetUp();
        old_folder_ = fs::current_path();
        fs::create_directory(work());
        fs::create_directory(home());
        fs::current_path(work());
        old_umask_ = umask(022);
    }
    void TearDown() override {
        umask(old_umask_);
        fs::current_path(old_folder_);
    }

    fs::path work() const { return folder.path() / "work"; }
    fs::path home() const { return folder.path() / "home"; }

    /// Makes the work folder empty, and the current folder again.
    void fresh_work_folder() const {
        fs::current_path(folder.path());
        fs::remove_all(work());
        fs::create_directory(work());
        fs::current_path(work());
    }

    /// Makes the current buffer hold these lines, changed, with this file name.
    static Buffer* changed_buffer(const Lines& lines, const char* file_name) {
        set_buffer_lines(lines);
        Buffer* bp = editor.current_buffer;
        copy_text(bp->file_name, FILE_NAME_SIZE, file_name);
        bp->flags |= BUF_CHANGED;
        return bp;
    }

    /// Runs emergency_save and gives its report.
    static std::string save_and_report(int expected_failures = 0) {
        EXPECT_EQ(emergency_save(), expected_failures);
        testing::internal::CaptureStderr();
        write_emergency_report();
        return testing::internal::GetCapturedStderr();
    }

    /// The names of the files in the work folder.
    Lines work_files() const {
        Lines names;
        for (const auto& entry : fs::directory_iterator(work())) {
            if (entry.is_regular_file()) names.push_back(entry.path().filename());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    TempFolder folder;
    ScopedVariable home_variable{"HOME", home().string()};

private:
    fs::path old_folder_;
    mode_t old_umask_ = 0;
};

struct NameCase {
    std::string file_name;
    std::vector<std::string> taken;  // files in the work folder before the save
    std::string expected;            // the emergency file, relative to the work folder
};

// Two cases name a folder that does not exist: the current folder takes the file. A name as long
// as a file's name may be has no room for .save, nor one a little shorter for a number: the
// folder's pelmo.save takes it.
TEST_F(EmergencySave, TakesTheFirstFreeNameAndNeverReplacesAFile) {
    const std::string longest(255, 'n');
    const std::string longest_in_sub = "sub/" + longest;
    const std::string long_name(250, 'n');
    const std::string long_name_save = long_name + ".save";
    const NameCase cases[] = {
        {"notes.txt",         {},                                     "notes.txt.save"    },
        {"./notes.txt",       {},                                     "./notes.txt.save"  },
        {"sub/notes.txt",     {},                                     "sub/notes.txt.save"},
        {"",                  {},                                     "pelmo.save"        },
        {"notes.txt",         {"notes.txt.save"},                     "notes.txt.save.1"  },
        {"notes.txt",         {"notes.txt.save", "notes.txt.save.1"}, "notes.txt.save.2"  },
        {"",                  {"pelmo.save"},                         "pelmo.save.1"      },
        {"missing/notes.txt", {},                                     "notes.txt.save"    },
        {"missing/",          {},                                     "pelmo.save"        },
        {longest,             {},                                     "pelmo.save"        },
        {longest_in_sub,      {},                                     "sub/pelmo.save"    },
        {longest,             {"pelmo.save"},                         "pelmo.save.1"      },
        {long_name,           {long_name_save},                       "pelmo.save"        },
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.file_name);
        fresh_work_folder();
        fs::create_directory(work() / "sub");
        for (const std::string& name : c.taken) folder.make_file("work/" + name, "taken");
        changed_buffer({"text"}, c.file_name.c_str());
        const std::string report = save_and_report();

        EXPECT_EQ(read_file_bytes(work() / c.expected), "text\n");
        EXPECT_EQ(fs::status(work() / c.expected).permissions(),
                  fs::perms::owner_read | fs::perms::owner_write);
        for (const std::string& name : c.taken) EXPECT_EQ(read_file_bytes(work() / name), "taken");
        EXPECT_EQ(report, "pelmo: saved buffer main to " + c.expected + "\n");
    }
}

TEST_F(EmergencySave, WritesWhatASaveWrites) {
    // A line longer than the file's own buffer of bytes, ending in CR as well.
    const std::string long_line = std::string(10000, 'x') + "\r";
    const Lines texts[] = {
        Lines(),
        Lines(2, ""),
        Lines({"ends in CR\r", "CR\rinside", "nul\0byte"s, long_line}),
    };
    // In the layout of the buffer's file, whatever it is.
    constexpr FileFormat LINUX{};
    constexpr FileFormat DOS_MARKED{.crlf_line_ends = true, .end_mark = true};
    constexpr FileFormat UNENDED{.last_line_ended = false};
    constexpr FileFormat ALL{.crlf_line_ends = true, .last_line_ended = false, .end_mark = true};
    for (const FileFormat& format : {LINUX, DOS_MARKED, UNENDED, ALL}) {
        for (const Lines& lines : texts) {
            SCOPED_TRACE(lines.size());
            fresh_work_folder();
            changed_buffer(lines, "text")->format = format;
            ASSERT_EQ(save_buffer_to_file("saved"), TRUE);
            save_and_report();
            EXPECT_EQ(read_file_bytes(work() / "text.save"), read_file_bytes(work() / "saved"));
        }
    }
}

TEST_F(EmergencySave, SavesEveryChangedBufferThatIsNotInternal) {
    changed_buffer({"first"}, "first.txt");
    Buffer* unchanged = lookup_buffer("unchanged", true, 0);
    copy_text(unchanged->file_name, FILE_NAME_SIZE, "unchanged.txt");
    Buffer* internal = lookup_buffer("[Help]", true, BUF_INTERNAL | BUF_CHANGED);
    copy_text(internal->file_name, FILE_NAME_SIZE, "help.txt");
    lookup_buffer("second", true, BUF_CHANGED);

    const std::string report = save_and_report();

    EXPECT_EQ(work_files(), (Lines{"first.txt.save", "pelmo.save"}));
    EXPECT_EQ(read_file_bytes(work() / "first.txt.save"), "first\n");
    EXPECT_EQ(read_file_bytes(work() / "pelmo.save"), "");
    EXPECT_NE(report.find("pelmo: saved buffer main to first.txt.save\n"), std::string::npos);
    EXPECT_NE(report.find("pelmo: saved buffer second to pelmo.save\n"), std::string::npos);
}

TEST_F(EmergencySave, GoesHomeWhenTheCurrentFolderIsGone) {
    const std::string longest = "missing/" + std::string(255, 'n');
    const std::pair<std::string, std::string> cases[] = {
        {"missing/notes.txt", "notes.txt.save"},
        {longest,             "pelmo.save"    },
    };
    for (const auto& [file_name, expected] : cases) {
        SCOPED_TRACE(expected);
        fs::remove_all(home());
        fs::create_directory(home());
        changed_buffer({"text"}, file_name.c_str());
        fs::remove(work());
        EXPECT_EQ(save_and_report(),
                  "pelmo: saved buffer main to " + (home() / expected).string() + "\n");
        EXPECT_EQ(read_file_bytes(home() / expected), "text\n");
    }
}

// Raw, the control characters of a name would be commands to the terminal that shows the
// report, chosen by whoever named the file: a new title, a cleared screen, the clipboard
// written. 8-bit terminals take the bytes 0x80-0x9F as controls too.
TEST_F(EmergencySave, ReportShowsTheControlCharactersOfNames) {
    const std::string file_name =
        "\033]52;c;eA==\a\x9b"
        "2J\x7f.txt";
    changed_buffer({"text"}, file_name.c_str());
    lookup_buffer("b\033\x80\x9f", true, BUF_CHANGED);
    const std::string report = save_and_report();
    EXPECT_NE(report.find("pelmo: saved buffer main to ^[]52;c;eA==^GM-^[2J^?.txt.save\n"),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("pelmo: saved buffer b^[M-^@M-^_ to pelmo.save\n"), std::string::npos)
        << report;
    EXPECT_EQ(read_file_bytes(work() / (file_name + ".save")), "text\n");
}

TEST_F(EmergencySave, ReportsABufferThatFoundNoPlace) {
    changed_buffer({"text"}, "");
    fs::remove(work());
    ScopedVariable no_home("HOME", std::nullopt);
    EXPECT_EQ(save_and_report(1), "pelmo: could not save buffer main: No such file or directory\n");
}

TEST_F(EmergencySave, GivesUpAPlaceWhoseNamesAreAllTaken) {
    fs::create_directory(work() / "sub");
    folder.make_file("work/sub/notes.txt.save", "taken");
    for (int number = 1; number <= 999; ++number) {
        folder.make_file("work/sub/notes.txt.save." + std::to_string(number), "taken");
    }
    changed_buffer({"text"}, "sub/notes.txt");
    EXPECT_EQ(save_and_report(), "pelmo: saved buffer main to notes.txt.save\n");
}

TEST_F(EmergencySave, WritesAControlZInsideALineAsItStands) {
    changed_buffer({"before", "a\032b", "after"}, "text");
    EXPECT_EQ(save_and_report(), "pelmo: saved buffer main to text.save\n");
    EXPECT_EQ(read_file_bytes(work() / "text.save"), "before\na\032b\nafter\n");
}

TEST_F(EmergencySave, StopsWhereTheLinesNoLongerHoldTogether) {
    changed_buffer({"one", "two", "three"}, "text");
    // The third line no longer points back at the second: a walk that trusted the forward
    // links alone could go round a loop for ever.
    Line* third = nth_line(2);
    Line* second = third->prev();
    third->set_prev(editor.current_buffer->header);
    const std::string report = save_and_report();
    third->set_prev(second);
    EXPECT_EQ(report,
              "pelmo: saved buffer main to text.save, but only 2 lines: the rest could not be "
              "followed\n");
    EXPECT_EQ(read_file_bytes(work() / "text.save"), "one\ntwo\n");
}

/// A terminal that says on standard error when it is closed, to show what comes before that.
class ClosingTerminal : public ScriptTerminal {
public:
    void close() override {
        const char mark[] = "[terminal closed]\n";
        [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, mark, sizeof mark - 1);
    }
};

using EmergencySaveDeathTest = EmergencySave;

TEST_F(EmergencySaveDeathTest, AHangupSavesClosesTheTerminalReportsAndEndsAsTheSignal) {
    changed_buffer({"text"}, "notes.txt");
    act_on_hangup();  // no signal has come: nothing happens
    EXPECT_FALSE(fs::exists(work() / "notes.txt.save"));
    ClosingTerminal closing;
    EXPECT_EXIT(
        {
            set_terminal(closing);
            hangup_signal = SIGTERM;
            act_on_hangup();
        },
        testing::KilledBySignal(SIGTERM),
        "\\[terminal closed\\]\npelmo: saved buffer main to notes.txt.save\n");
    EXPECT_EQ(read_file_bytes(work() / "notes.txt.save"), "text\n");
}

TEST_F(EmergencySave, AFaultAfterASaveReportsItWithoutSavingAgain) {
    changed_buffer({"text"}, "notes.txt");
    emergency_save();
    testing::internal::CaptureStderr();
    try_emergency_save();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "pelmo: saved buffer main to notes.txt.save\n");
    EXPECT_FALSE(fs::exists(work() / "notes.txt.save.1"));
}

}  // namespace
}  // namespace pelmo::test
