/*
 * Tests what happens when a file that still has a journal from an ended session is visited. The
 * user is asked whether to recover: yes replays the changes and keeps appending to the same
 * journal, no sets it aside as a ".kept" file, and abort leaves it in place. The journal is
 * refused when the file has changed since, or when it is not a regular file of the user's own.
 * Torn journals give back their whole records, and the journals can be listed and recovered by
 * name. crash() stands between sessions by resetting the editor without leaving it, so journals
 * stay on disk.
 */
#include "files/recovery.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "buffers/buffer.hpp"
#include "files/file_commands.hpp"
#include "files/journal.hpp"
#include "host/journal_file.hpp"
#include "support/journal_fixture.hpp"
#include "support/ordinary_user.hpp"
#include "text/line.hpp"

namespace pelmo::test {
namespace {

namespace fs = std::filesystem;

using Lines = std::vector<std::string>;

class RecoveryTest : public JournalTest {
protected:
    /// The editor ends as a kill ends it, its journals left unlocked, and a new one starts.
    void crash() {
        // A reset runs none of the leaving steps that remove journals, so what was on disk stays,
        // and journals are then enabled for the next session.
        reset_editor(terminal);
        enable_journals(true);
    }

    /// As much of the message as the message line shows.
    std::string shown(const std::string& message) const {
        // The message line shows at most cols - 1 characters, so expectations on long messages
        // with paths are cut the same way.
        return message.substr(0, static_cast<std::size_t>(terminal.cols - 1));
    }
    Lines text() const { return buffer_lines(editor.current_buffer); }
    bool changed() const { return (editor.current_buffer->flags & BUF_CHANGED) != 0; }
    // The journal name for a.txt in the folder, built from its canonical path as the editor builds
    // it.
    std::string journal_of_a() const {
        return journal_path(fs::canonical(folder.path()).string() + "/a.txt", "a.txt");
    }
};

TEST_F(RecoveryTest, YesReplaysTheChangesOntoTheFileAndKeepsAppendingToTheJournal) {
    folder.make_file("a.txt", "one\ntwo\nthree\n");
    run_keys("^X^F a.txt RET \"new \" ^N ^K ^K ^N ^Y ^Y M-< ^D");
    const Lines edited = text();
    const std::string journal = journals().front();
    crash();
    run_keys("^X^F a.txt RET y");
    struct stat status {};
    ASSERT_EQ(stat(journal.c_str(), &status), 0);
    tm local{};
    // The prompt names the journal's modification time in local time, to the minute.
    localtime_r(&status.st_mtim.tv_sec, &local);
    char when[32];
    std::strftime(when, sizeof when, "%Y-%m-%d %H:%M", &local);
    EXPECT_NE(terminal.output().find(std::string("Unsaved changes to a.txt from ") + when +
                                     " found. Recover [y/n]? "),
              std::string::npos);
    EXPECT_EQ(text(), edited);
    EXPECT_TRUE(changed());
    // Recovery reuses the journal already on disk instead of starting a second one.
    EXPECT_EQ(journals(), Lines{journal}) << "the same journal goes on";

    // What is typed now follows in that journal: a second crash loses none of either.
    run_keys("\"more\"");
    const Lines more = text();
    crash();
    run_keys("^X^F a.txt RET y");
    EXPECT_EQ(text(), more);
    run_keys("^X^S");
    EXPECT_TRUE(journals().empty()) << "saved, it goes";
    std::string saved;
    // The file is saved with an LF after every line, the last one included.
    for (const std::string& line : more) saved += line + "\n";
    EXPECT_EQ(read_file_bytes("a.txt"), saved);
}

TEST_F(RecoveryTest, NoSetsTheJournalAsideAndAbortLeavesItForThisSession) {
    const struct {
        const char* answer;
        std::size_t journals;
        std::size_t kept;
    } cases[] = {
        {"n",  0, 1},
        {"^G", 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        fs::remove_all(state());
        folder.make_file("a.txt", "one\n");
        run_keys("^X^F a.txt RET \"x\"");
        crash();
        run_keys(std::string("^X^F a.txt RET ") + c.answer);
        EXPECT_EQ(text(), Lines{"one"});
        EXPECT_FALSE(changed());
        EXPECT_EQ(journals().size(), c.journals);
        EXPECT_EQ(journals(".kept").size(), c.kept);
        // Read again, the file is not asked about: the script has no answer for it.
        run_keys("^X^R a.txt RET");
        // No question is asked while reading again in this session, so the read goes through and
        // reports its one line.
        EXPECT_EQ(message(), "[Read 1 line]");
        crash();
    }
}

TEST_F(RecoveryTest, ChangesAreNeverReplayedOntoAFileChangedSince) {
    folder.make_file("a.txt", "one\n");
    run_keys("^X^F a.txt RET \"x\"");
    crash();
    // The file changed after the crash, so the recorded changes no longer fit it.
    folder.make_file("a.txt", "one, changed\n");
    run_keys("^X^F a.txt RET y");
    EXPECT_EQ(text(), Lines{"one, changed"});
    EXPECT_FALSE(changed());
    const Lines kept = journals(".kept");
    ASSERT_EQ(kept.size(), 1u);
    // The changed file is shown as it is, unchanged, and the journal is kept aside with its path
    // given in the message.
    EXPECT_EQ(message(), shown("[File changed since; its unsaved changes are kept in " + kept[0]));
}

TEST_F(RecoveryTest, AJournalOfTheWholeTextRebuildsItInABufferOfItsOwn) {
    run_keys("^X^F a.txt RET \"fresh\" RET \"text\"");
    const Lines typed = text();
    crash();
    // Absent as it was, the file takes the text; made since, it keeps its own.
    run_keys("^X^F a.txt RET y");
    EXPECT_EQ(text(), typed);
    EXPECT_STREQ(editor.current_buffer->name, "a.txt");
    crash();
    folder.make_file("a.txt", "made meanwhile\n");
    run_keys("^X^F a.txt RET y");
    // Once the file exists, the text goes to a separate buffer a.txt<2> with no file name, while
    // a.txt shows the file.
    EXPECT_STREQ(editor.current_buffer->name, "a.txt<2>");
    EXPECT_STREQ(editor.current_buffer->file_name, "") << "saving it must not overwrite the file";
    EXPECT_EQ(text(), typed);
    EXPECT_TRUE(changed());
    EXPECT_EQ(buffer_lines(lookup_buffer("a.txt", false, 0)), Lines{"made meanwhile"});
}

TEST_F(RecoveryTest, ATornJournalGivesBackItsWholeRecordsAndGoesOnAfterThem) {
    folder.make_file("a.txt", "");
    run_keys("^X^F a.txt RET \"a\"");
    // The journal size after the first change, zero padding removed: the cut points start there,
    // so the "a" record is always whole.
    const std::size_t whole = without_room(read_file_bytes(journals().front())).size();
    run_keys("\"b\"");
    const std::string data = without_room(journal_bytes());
    const std::string path = journals().front();
    std::mt19937 random(7);
    for (int run = 0; run < 10; ++run) {
        crash();
        const std::size_t cut =
            std::uniform_int_distribution<std::size_t>(whole, data.size() - 1)(random);
        SCOPED_TRACE("cut at " + std::to_string(cut));
        {
            // Each run rewrites the journal with only the first cut bytes of the two-change data.
            std::FILE* out = std::fopen(path.c_str(), "wb");
            std::fwrite(data.data(), 1, cut, out);
            std::fclose(out);
        }
        run_keys("^X^F a.txt RET y");
        EXPECT_EQ(text(), Lines{"a"});
        // Bytes past the whole record, ignoring trailing zeros. With none, the recovery reports
        // one change; otherwise it reports how many bytes were dropped.
        const std::size_t torn = without_room(data.substr(0, cut)).size() - whole;
        EXPECT_EQ(message(), torn == 0 ? "[Recovered 1 change]"
                                       : "[Journal damaged: " + std::to_string(torn) +
                                             " bytes at its end dropped]");
        run_keys("\"z\"");
    }
    crash();
    run_keys("^X^F a.txt RET y");
    // Every run rewrote the journal from data, so only the last run's "z" follows the kept "a".
    EXPECT_EQ(text(), Lines{"az"}) << "what came after the cut follows the last whole record";
}

TEST_F(RecoveryTest, OnlyARegularFileOfTheUsersAloneIsReplayed) {
    const struct {
        const char* name;
        void (*plant)(const std::string& path, const std::string& copy);
    } cases[] = {
        {"a link",
         [](const std::string& path,                       const std::string& copy) {
             ASSERT_EQ(symlink(copy.c_str(), path.c_str()), 0);
         }                           },
        {"writable by others",
         [](const std::string& path,                       const std::string& copy) {
             fs::copy_file(copy, path);
             chmod(path.c_str(), 0622);
         }                           },
        {"a folder",           [](const std::string& path,
         const std::string&) { ASSERT_EQ(mkdir(path.c_str(), 0700), 0); }},
    };
    folder.make_file("a.txt", "one\n");
    run_keys("^X^F a.txt RET \"x\"");
    const std::string copy = folder.make_file("copy", journal_bytes());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        crash();
        fs::remove_all(journal_of_a());
        c.plant(journal_of_a(), copy);
        // No question comes: the file opens as it is, and the message names the journal that was
        // refused.
        run_keys("^X^F a.txt RET");
        EXPECT_EQ(text(), Lines{"one"});
        EXPECT_EQ(message(),
                  shown("[Journal not used: " + journal_of_a() + " is not a file of yours alone]"));
    }
    // Only root can give the copy to another owner, so the other-user case runs only as root.
    if (geteuid() == 0) {
        crash();
        fs::remove_all(journal_of_a());
        fs::copy_file(copy, journal_of_a());
        ASSERT_EQ(chown(journal_of_a().c_str(), NOBODY, NOBODY), 0);
        run_keys("^X^F a.txt RET");
        EXPECT_EQ(text(), Lines{"one"}) << "another user's";
    }
}

TEST_F(RecoveryTest, AJournalKilledBeforeItsFirstWriteGoesAndANewOneBegins) {
    folder.make_file("a.txt", "one\n");
    // Makes the state folder and key before an empty file is put at the journal's name.
    journal_path("/", "");  // the state folder and its key
    folder.make_file("empty", "");
    // An empty journal, as left if the editor died before its first write.
    fs::rename(folder.file("empty"), journal_of_a());
    run_keys("^X^F a.txt RET \"x\"");
    // An empty journal is removed without a question, and a fresh one records the new change.
    EXPECT_EQ(message(), "") << "nothing asked, and the journal is not off";
    EXPECT_EQ(read_journal(journal_bytes()).changes.size(), 1u);
}

TEST_F(RecoveryTest, ListsEachJournalAndRecoversOneByItsName) {
    folder.make_file("a.txt", "one\n");
    run_keys("^X^F a.txt RET \"xy\" ^XB scratch RET \"ab\" RET \"cd\"");
    const Lines scratch = text();
    crash();
    folder.make_file("b.txt", "two\n");
    run_keys("^X^F b.txt RET \"q\"");
    crash();
    // b.txt's journal is set aside by answering n, so the list shows it as such.
    run_keys("^X^F b.txt RET n");

    char* listed = nullptr;
    std::size_t size = 0;
    // Captures list_journals output in memory. Each entry starts with the file path, or the buffer
    // name for a buffer without a file, followed by a tab.
    std::FILE* out = open_memstream(&listed, &size);
    list_journals(out);
    std::fclose(out);
    const std::string list(listed, size);
    std::free(listed);
    const std::string base = fs::canonical(folder.path()).string();
    for (const std::string& line : Lines{base + "/a.txt\t", "scratch\t", base + "/b.txt\t"}) {
        EXPECT_NE(list.find(line), std::string::npos) << line << " in\n" << list;
    }
    EXPECT_NE(list.find("\tchanges: 1, "), std::string::npos) << list;
    EXPECT_NE(list.find(", set aside\n"), std::string::npos) << list;

    EXPECT_EQ(recover_named("scratch"), TRUE);
    EXPECT_STREQ(editor.current_buffer->name, "scratch");
    EXPECT_EQ(text(), scratch);
    crash();
    // A journal that was set aside can still be recovered by the file's path.
    EXPECT_EQ(recover_named((base + "/b.txt").c_str()), TRUE);
    EXPECT_EQ(text(), Lines{"qtwo"}) << "set aside, it is still recovered by name";
    // A name with no journal returns FALSE and says so.
    EXPECT_EQ(recover_named("nothing"), FALSE);
    EXPECT_EQ(message(), "[No journal of nothing]");
}

}  // namespace
}  // namespace pelmo::test
