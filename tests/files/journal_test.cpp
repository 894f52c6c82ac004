/*
 * Tests the change journal that lets unsaved edits be rebuilt. The format tests write records with
 * append_journal_header and append_journal_change and read them back with read_journal, including
 * torn, damaged and zero-padded data, all without an editor. The JournalTest cases drive an editor
 * through key scripts with journals in a state folder. They check when a journal is made and
 * removed as a buffer is edited, saved, undone, killed or left, how names come from a file path
 * and a per-user key, how writes are grouped per screen update and synced after a pause, and that
 * replaying a journal onto the starting text gives the edited text back.
 */
#include "files/journal.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "buffers/buffer.hpp"
#include "command/main_loop.hpp"
#include "display/screen.hpp"
#include "edit/insert_delete.hpp"
#include "edit/motion.hpp"
#include "edit/region.hpp"
#include "edit/undo.hpp"
#include "edit/words.hpp"
#include "files/buffer_journal.hpp"
#include "files/file_commands.hpp"
#include "host/journal_file.hpp"
#include "support/editor_fixture.hpp"
#include "support/journal_fixture.hpp"
#include "support/key_notation.hpp"
#include "support/ordinary_user.hpp"
#include "support/temp_folder.hpp"
#include "text/line.hpp"

namespace pelmo::test {
namespace {

namespace fs = std::filesystem;

// Takes the C string up to its NUL, which is why it cannot hold an embedded NUL and serves only
// plain text.
std::string_view bytes_of(const char* text) {
    return text;
}

// Wraps text as a pointer and an int length, so embedded NULs count: "ab\0c" built with length 4
// stays 4 bytes.
NewBytes new_bytes(std::string_view text) {
    return {reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size())};
}

// A fixed header whose values serve only to be compared after a round trip through
// append_journal_header and read_journal.
const JournalHeader HEADER = {
    "notes.txt",         "/home/u/notes.txt",
    "notes.txt",         {FileStamp::PRESENT, 2049, 77, 1234, -5},
    {true,                false,                    true                  },
             false
};

/// A journal of one change of each kind after the header, and where its last record begins.
std::string sample_journal(std::size_t& last_start) {
    // The arguments of a change record are kind, line, offset, bytes removed and new bytes, as the
    // expected table in ReadsBackWhatWasWritten reads them back.
    std::string data;
    append_journal_header(data, HEADER);
    append_journal_change(data, JournalKind::INSERT, 3, 1, 0,
                          new_bytes(std::string_view("ab\0c", 4)));
    // A NewBytes with no pointer stands for its byte repeated count times: {nullptr, 3, 'x'} reads
    // back as "xxx".
    append_journal_change(data, JournalKind::INSERT, 9, 0, 0, {nullptr, 3, 'x'});
    append_journal_change(data, JournalKind::LINE_END, 300, 70000, 0, {});
    append_journal_change(data, JournalKind::DELETE, 0, 0, 1 << 20, {});
    // Where the final record starts, so the damage tests cut or alter only that record and the
    // four before it stay whole.
    last_start = data.size();
    append_journal_change(data, JournalKind::OVERWRITE, 2, 5, 0, new_bytes("XY"));
    return data;
}

TEST(JournalFormat, ReadsBackWhatWasWritten) {
    std::size_t last = 0;
    const std::string data = sample_journal(last);
    const JournalContents read = read_journal(data);
    ASSERT_TRUE(read.has_header);
    EXPECT_EQ(read.header, HEADER);
    // Nothing dropped means every byte of the data belonged to a whole record.
    EXPECT_EQ(read.dropped, 0u);
    ASSERT_EQ(read.changes.size(), 5u);
    const struct {
        JournalKind kind;
        int line;
        int offset;
        int removed;
        std::string bytes;
    } expected[] = {
        {JournalKind::INSERT, 3,   1,                    0,      std::string("ab\0c", 4)},
        {JournalKind::INSERT,                   9,    0,     0,       "xxx"                    },
        {JournalKind::LINE_END,                   300,  70000, 0, ""},
        {JournalKind::DELETE,                   0,    0,     1 << 20,       ""                },
        {JournalKind::OVERWRITE,                   2, 5,  0,       "XY"       },
    };
    for (std::size_t i = 0; i < read.changes.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(read.changes[i].kind, expected[i].kind);
        EXPECT_EQ(read.changes[i].line, expected[i].line);
        EXPECT_EQ(read.changes[i].offset, expected[i].offset);
        EXPECT_EQ(read.changes[i].removed, expected[i].removed);
        EXPECT_EQ(read.changes[i].bytes, expected[i].bytes);
    }
}

TEST(JournalFormat, DropsATornOrDamagedLastRecordAndSaysHowMuch) {
    std::size_t last = 0;
    const std::string data = sample_journal(last);
    // A torn record is what was written of it; zeros after it are room never written, which
    // cannot be told from its own zeros.
    for (std::size_t cut = last; cut < data.size(); ++cut) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        const JournalContents read = read_journal(std::string_view(data).substr(0, cut));
        EXPECT_TRUE(read.has_header);
        EXPECT_EQ(read.changes.size(), 4u);
        // Trailing zeros of the cut data count as room, not as a torn record. When the cut falls
        // where the bytes kept are only the earlier records plus zeros, the trimmed size can fall
        // below last, and std::max clamps the expected drop to 0. A cut exactly at last, for
        // example, drops nothing.
        EXPECT_EQ(read.dropped, std::max(without_room(data.substr(0, cut)).size(), last) - last);
    }
    for (std::size_t at = last; at < data.size(); ++at) {
        SCOPED_TRACE("byte flipped at " + std::to_string(at));
        std::string damaged = data;
        // XOR with 0x10 always changes the byte, so the last record is damaged whatever value it
        // held.
        damaged[at] = static_cast<char>(damaged[at] ^ 0x10);
        const JournalContents read = read_journal(damaged);
        EXPECT_EQ(read.changes.size(), 4u);
        // Everything from the record's start to the last non-zero byte counts as dropped.
        EXPECT_EQ(read.dropped, without_room(damaged).size() - last);
    }
}

TEST(JournalFormat, TheRoomAfterTheRecordsIsNeitherRecordsNorDamage) {
    std::size_t last = 0;
    const std::string data = sample_journal(last);
    // Appends 4096 zero bytes after whole records.
    const JournalContents read = read_journal(data + std::string(4096, '\0'));
    EXPECT_EQ(read.changes.size(), 5u);
    // used stops at the end of the last record, so the zeros after it are neither counted as
    // records nor as dropped bytes.
    EXPECT_EQ(read.used, data.size());
    EXPECT_EQ(read.dropped, 0u);
}

TEST(JournalFormat, WithoutAWholeHeaderNothingIsReplayed) {
    std::size_t last = 0;
    std::string data = sample_journal(last);
    // A header that fails its check hides the whole journal: none of the intact change records
    // after it are returned.
    data[20] = static_cast<char>(data[20] ^ 1);  // in the header record
    const JournalContents damaged = read_journal(data);
    EXPECT_FALSE(damaged.has_header);
    EXPECT_TRUE(damaged.changes.empty());
    // Input that never forms a record is dropped entirely; all 13 bytes of the string count.
    EXPECT_EQ(read_journal("not a journal").dropped, 13u);
    EXPECT_FALSE(read_journal("").has_header);
}

TEST_F(JournalTest, KeepsTheChangesUntilTheTextIsItsFilesAgain) {
    folder.make_file("a.txt", "one\ntwo\n");
    run_keys("^X^F a.txt RET");
    // Only the first change makes a journal; visiting a file alone does not.
    EXPECT_TRUE(journals().empty()) << "reading a file begins no journal";
    // Typing "new " gives 4 change records, one for each character typed.
    run_keys("\"new \"");
    const JournalContents first = read_journal(journal_bytes());
    ASSERT_TRUE(first.has_header);
    EXPECT_EQ(first.header.file_name, "a.txt");
    EXPECT_EQ(first.header.file_path, fs::canonical(folder.path()).string() + "/a.txt");
    EXPECT_EQ(first.header.buffer_name, "a.txt");
    EXPECT_EQ(first.header.stamp, editor.current_buffer->stamp);
    // The file exists, so the journal holds changes against it rather than the whole text.
    EXPECT_FALSE(first.header.whole_text);
    EXPECT_EQ(first.changes.size(), 4u);

    run_keys("^X^S");
    EXPECT_TRUE(journals().empty()) << "a save removes it";
    run_keys("\"x\"");
    EXPECT_EQ(journals().size(), 1u) << "the next change begins a new one";
    run_keys("^_");
    EXPECT_TRUE(journals().empty()) << "undone to the saved text";
    run_keys("\"y\" M-~");
    // M-~ clears the changed mark, yet the text still differs from the file, so the journal stays.
    EXPECT_EQ(journals().size(), 1u) << "declared unchanged, the text is still not the file's";
    run_keys("^XB other RET ^XK a.txt RET");
    EXPECT_EQ(buffer_lines(editor.current_buffer), std::vector<std::string>{});
    EXPECT_TRUE(journals().empty()) << "deleting the buffer removes it";

    run_keys("\"z\"");
    EXPECT_EQ(journals().size(), 1u);
    // The hook throws where the process would end, so exit_pelmo returns to the test. By then the
    // journals are already gone.
    set_end_process_hook([](int) { throw 0; });
    EXPECT_THROW(exit_pelmo(TRUE, 1), int);
    set_end_process_hook(nullptr);
    EXPECT_TRUE(journals().empty()) << "leaving the editor removes it";
}

// A buffer with no file has nothing to replay against, so its journal holds the whole text, and
// its file name is empty.
TEST_F(JournalTest, ABufferWithoutAFileHasAJournalOfItsNameAndProcess) {
    run_keys("\"text\" RET");
    const JournalContents read = read_journal(journal_bytes());
    EXPECT_EQ(read.header.file_name, "");
    EXPECT_EQ(read.header.buffer_name, "main");
    EXPECT_TRUE(read.header.whole_text);
    const std::string name = fs::path(journals().front()).filename().string();
    // The process id is part of the journal's name for a buffer without a file.
    EXPECT_NE(name.find("-" + std::to_string(getpid()) + ".journal"), std::string::npos) << name;
}

// journal_path takes a file path and a buffer name. The same path under another buffer name gives
// the same journal, a different path gives another, and the file's name does not appear in the
// result. Making the first name also makes the key file with mode 0600 in a state folder with mode
// 0700.
TEST_F(JournalTest, NamesStandForTheirFileOnlyWithTheUsersKey) {
    const std::string name = journal_path("/home/u/notes.txt", "notes.txt");
    ASSERT_FALSE(name.empty());
    EXPECT_EQ(name, journal_path("/home/u/notes.txt", "other"))
        << "the file decides, not the buffer";
    EXPECT_NE(name, journal_path("/home/v/notes.txt", "notes.txt"));
    EXPECT_EQ(name.find("notes"), std::string::npos) << name;
    struct stat status {};
    ASSERT_EQ(stat((state() / "journal.key").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    ASSERT_EQ(stat(state().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);

    // Another user's key gives other names.
    TempFolder other;
    // Points the state folder at an empty one, so a new key is made there and the same file gets a
    // different journal name.
    setenv("XDG_STATE_HOME", other.path().c_str(), 1);
    EXPECT_NE(fs::path(journal_path("/home/u/notes.txt", "")).filename(),
              fs::path(name).filename());
}

TEST(SipHash, GivesThePublishedValues) {
    // The reference's test vectors: key 00 01 .. 0f, messages 00 01 .. (n - 1).
    unsigned char key[16];
    unsigned char message[16];
    // Key and message bytes both run 0 to 15; the lengths 0, 1 and 15 take prefixes of the
    // message.
    for (int i = 0; i < 16; ++i) key[i] = message[i] = static_cast<unsigned char>(i);
    EXPECT_EQ(siphash_2_4(key, message, 0), 0x726fdb47dd0e0e31u);
    EXPECT_EQ(siphash_2_4(key, message, 1), 0x74f839c593dc67fdu);
    EXPECT_EQ(siphash_2_4(key, message, 15), 0xa129ca6149be45e5u);
}

TEST_F(JournalTest, APlantedLinkIsNeverFollowedAndTurnsTheJournalOff) {
    const std::string target = folder.make_file("target", "keep\n");
    folder.make_file("a.txt", "one\n");
    run_keys("^X^F a.txt RET");
    const std::string path =
        journal_path(fs::canonical(folder.path()).string() + "/a.txt", "a.txt");
    // Puts a symbolic link at the name the journal will take, pointing at a file that must stay
    // untouched.
    ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
    run_keys("\"x\"");
    // The journal is turned off with the system's text for the failure, here that the name is
    // taken. The target keeps its bytes, and the edit itself goes through.
    EXPECT_EQ(message(), "[Journal off: File exists]");
    EXPECT_EQ(read_file_bytes(target), "keep\n");
    EXPECT_EQ(line_text(nth_line(0)), "xone") << "editing goes on";
}

TEST_F(JournalTest, AFolderThatCannotBeWrittenTurnsJournalsOffWithOneMessage) {
    fs::create_directories(state());
    // Makes the key while the state folder can still be written, so the later failure comes from
    // making the journal itself.
    journal_path("/x", "");  // the key, made while the folder can be written
    chmod(folder.path().c_str(), 0777);
    chmod(state().c_str(), 0500);
    const OrdinaryUser user;
    if (!user.available()) GTEST_SKIP() << "cannot run as an ordinary user";
    // Checked as the effective user; if writing is allowed anyway, the case cannot be shown, so
    // the test is skipped.
    if (faccessat(AT_FDCWD, state().c_str(), W_OK, AT_EACCESS) == 0) {
        GTEST_SKIP() << "the folder can be written all the same";
    }
    run_keys("\"a\"");
    EXPECT_EQ(message(), "[Journal off: Permission denied]");
    run_keys("^XB other RET \"cd\"");
    // The second buffer's change meets the same unwritable folder, but the message is not
    // repeated.
    EXPECT_EQ(message(), "") << "said once";
    EXPECT_EQ(line_text(nth_line(0)), "cd");
    // Restores write permission on the state folder for the rest of the fixture's work.
    chmod(state().c_str(), 0700);
}

TEST_F(JournalTest, ChangesGoOutInOneWritePerJournalAtEachUpdate) {
    run_keys("\"a\"");  // the first write, which makes the journal
    // With a key reported waiting, changes build up in memory instead of being written.
    terminal.key_waiting = true;
    const std::uint64_t before = journal_append_count();
    // "bcd", RET, "ef" and ^D make 3 + 1 + 2 + 1 = 7 changes; ^B only moves. Together with the "a"
    // already written that is 8 records, written by update_screen in a single append.
    run_keys("\"bcd\" RET \"ef\" ^B ^D", false);
    terminal.key_waiting = false;
    EXPECT_EQ(journal_append_count(), before) << "no update while keys wait";
    update_screen();
    EXPECT_EQ(journal_append_count(), before + 1);
    const JournalContents read = read_journal(journal_bytes());
    EXPECT_EQ(read.changes.size(), 8u);

    // Two changed buffers, one write each.
    run_keys("^X2 ^XB second RET \"x\" ^XO \"y\"");
    const std::uint64_t two = journal_append_count();
    terminal.key_waiting = true;
    run_keys("\"z\" ^XO \"w\"", false);
    terminal.key_waiting = false;
    update_screen();
    // Two buffers changed while keys waited give exactly two appends, one for each journal.
    EXPECT_EQ(journal_append_count(), two + 2);
    // Appending alone does not sync; the journals count as unsynced until sync_journals runs.
    EXPECT_TRUE(journals_unsynced());
    sync_journals();
    EXPECT_FALSE(journals_unsynced());
}

/// A terminal whose user stops after every key: each wait for the next one runs out.
class PausingTerminal : public ScriptTerminal {
public:
    std::vector<int> waits;

protected:
    // Records each timeout asked for and reports that no byte arrived within it.
    bool byte_within(int timeout_ms) override {
        waits.push_back(timeout_ms);
        return false;
    }
};

TEST_F(JournalTest, AfterAChangeAPauseBeforeTheNextKeySyncsTheJournal) {
    PausingTerminal pausing;
    reset_editor(pausing);
    enable_journals(true);
    pausing.add_keys("ab");
    // The first pass handles "a". Until this point nothing had changed, so no timed wait was asked
    // for.
    main_loop_pass();
    EXPECT_TRUE(pausing.waits.empty()) << "no change yet: the wait for a key is the usual one";
    main_loop_pass();
    // After a change, the wait for the next key is bounded by JOURNAL_SYNC_DELAY_MS. When it runs
    // out, the journal is synced, holding just the one change.
    EXPECT_EQ(pausing.waits, std::vector<int>{JOURNAL_SYNC_DELAY_MS});
    EXPECT_FALSE(journals_unsynced());
    EXPECT_EQ(read_journal(journal_bytes()).changes.size(), 1u);
    // Puts the fixture's terminal back before pausing goes out of scope.
    reset_editor(terminal);
}

/// A command as the replay test runs it, with its argument.
struct Action {
    const char* name;
    Command command;
};

// Inserts 1 to 3 bytes of "ab\0"; n = 3 includes the NUL byte, so journals must carry NULs.
int type_letters(int, int n) {
    return insert_text(reinterpret_cast<const unsigned char*>("ab\0"), std::min(n, 3));
}

// Inserts n copies of 'x', which journal as one repeated-byte change.
int type_copies(int, int n) {
    return insert_chars(n, 'x');
}

// Inserts insert.txt, which the replay test makes with an empty middle line and no final line end.
int insert_the_file(int, int) {
    return insert_file_lines("insert.txt");
}

const Action ACTIONS[] = {
    {"type",                type_letters             },
    {"copies",              type_copies              },
    {"newline",             newline                  },
    {"open-line",           open_line                },
    {"delete-next",         delete_next_character    },
    {"delete-previous",     delete_previous_character},
    {"kill-to-end-of-line", kill_to_end_of_line      },
    {"yank",                yank                     },
    {"transpose",           transpose_characters     },
    {"case-word-upper",     case_word_upper          },
    {"delete-next-word",    delete_next_word         },
    {"kill-region",         kill_region              },
    {"case-region-lower",   case_region_lower        },
    {"insert-file",         insert_the_file          },
    {"undo",                undo                     },
    {"redo",                redo                     },
    {"set-mark",            set_mark                 },
    {"forward-character",   forward_character        },
    {"next-line",           next_line                },
    {"previous-line",       previous_line            },
    {"end-of-line",         end_of_line              },
    {"beginning-of-file",   beginning_of_file        },
    {"end-of-file",         end_of_file              },
};

TEST_F(JournalTest, ReplayedOntoTheStartTextItGivesTheTextTheEditsLeft) {
    folder.make_file("insert.txt", "in 1\n\nin 3");
    // A fixed seed makes every run repeat exactly, so a failure can be traced from the command
    // list in the trace.
    std::mt19937 random(19);
    const auto pick = [&](int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(random);
    };
    for (int run = 0; run < 150; ++run) {
        reset_editor(terminal);
        enable_journals(true);
        // Starts from 0 to 6 lines of 0 to 9 'q' bytes each, including the empty text.
        std::vector<std::string> start(static_cast<std::size_t>(pick(0, 6)));
        for (std::string& line : start) line.assign(static_cast<std::size_t>(pick(0, 9)), 'q');
        set_buffer_lines(start);
        std::string done;
        for (int k = 0; k < 30; ++k) {
            const Action& action = ACTIONS[static_cast<std::size_t>(
                pick(0, static_cast<int>(std::size(ACTIONS)) - 1))];
            // Each command gets its own undo serial and fresh flags, and its flags become
            // last_flags for the next, so commands that look at the one before them see it.
            ++editor.undo_serial;
            editor.this_flags = 0;
            action.command(pick(0, 1), pick(1, 3));
            editor.last_flags = editor.this_flags;
            done += std::string(action.name) + "; ";
            // Extra writes at random points spread the records over several appends, which the
            // reader must join.
            if (pick(0, 3) == 0) write_journals();
        }
        write_journals();
        SCOPED_TRACE("run " + std::to_string(run) + ": " + done);
        const std::vector<std::string> end = buffer_lines(editor.current_buffer);
        const std::vector<std::string> found = journals();
        // With no journal the data is empty, which reads as no changes, so the start text must
        // then equal the end text.
        const std::string data = found.empty() ? std::string() : read_file_bytes(found.front());
        for (const std::string& name : found) fs::remove(name);

        reset_editor(terminal);
        set_buffer_lines(start);
        const JournalContents read = read_journal(data);
        EXPECT_EQ(read.dropped, 0u);
        // replay_journal returns how many changes it applied; every one must fit.
        EXPECT_EQ(replay_journal(read.changes), read.changes.size());
        EXPECT_EQ(buffer_lines(editor.current_buffer), end);
        // Stops at the first failing run so its trace is the one reported.
        if (HasFailure()) break;
    }
}

TEST_F(JournalTest, ReplayStartsFromTheSavedTextWhereTheFileReadsBackShorter) {
    // Saved, an empty last line without a line end is no line; the change after it needs it.
    folder.make_file("a.txt", "a");
    // "a" gains a line end and is saved as "a\n", which reads back as the single line "a". The
    // later RET then changes text that has the empty line the file lost.
    run_keys("^X^F a.txt RET ^E RET ^X^S ^P ^E RET");
    const std::vector<std::string> end = buffer_lines(editor.current_buffer);
    ASSERT_EQ(end, (std::vector<std::string>{"a", "", ""}));
    const std::string data = journal_bytes();
    reset_editor(terminal);
    ASSERT_EQ(load_buffer_file("a.txt"), TRUE);
    const JournalContents read = read_journal(data);
    // Rebuilds the text the journal started from, as it was when saved, on top of the file as read
    // back; replay then fits.
    ASSERT_EQ(restore_journal_base(read.header), TRUE);
    EXPECT_EQ(replay_journal(read.changes), read.changes.size());
    EXPECT_EQ(buffer_lines(editor.current_buffer), end);
    // The buffer's layout also comes from the header.
    EXPECT_EQ(editor.current_buffer->format, read.header.format);
}

TEST_F(JournalTest, ReplayRefusesAChangeThatDoesNotFitTheText) {
    set_buffer_lines({"ab"});
    // Inserting at offset 3 of the two-byte line "ab" lies past its end.
    const JournalChange past_the_line = {JournalKind::INSERT, 0, 3, 0, bytes_of("x")};
    const JournalChange past_the_end = {JournalKind::DELETE, 2, 0, 1, {}};
    // Overwriting 3 bytes from offset 1 of "ab" runs past the 1 byte left.
    const JournalChange too_long = {JournalKind::OVERWRITE, 0, 1, 0, bytes_of("xyz")};
    for (const JournalChange& change : {past_the_line, past_the_end, too_long}) {
        // Each unfitting change is refused: no changes are applied, and the text stays "ab".
        EXPECT_EQ(replay_journal({change}), 0u);
        EXPECT_EQ(buffer_lines(editor.current_buffer), std::vector<std::string>{"ab"});
    }
}

}  // namespace
}  // namespace pelmo::test
