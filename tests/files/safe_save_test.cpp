// Saving never loses a file: every failure leaves the target and its folder as they were, and
// every success keeps what the file was besides its text (permission bits, owner, links).
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "display/screen.hpp"
#include "files/file_commands.hpp"
#include "files/file_io.hpp"
#include "support/editor_fixture.hpp"
#include "support/ordinary_user.hpp"
#include "support/temp_folder.hpp"

namespace pelmo::test {
namespace {

namespace fs = std::filesystem;

using namespace std::string_literals;
using Lines = std::vector<std::string>;

/// Skips one case of a table that this machine cannot run. The other cases still run, and the
/// test shows as skipped unless one of them fails, so that no skip goes unseen.
void skip_case(const char* what, const char* why) {
    GTEST_SKIP() << '"' << what << "\": " << why;
}

/// A file system of 64 KiB mounted on `at` for the object's life, when the tests run as root
/// and may mount.
class SmallFileSystem {
public:
    explicit SmallFileSystem(const fs::path& at) : at_(at) {
        fs::create_directories(at);
        mounted_ = geteuid() == 0 && mount("tmpfs", at.c_str(), "tmpfs", 0, "size=64k") == 0;
    }
    ~SmallFileSystem() {
        if (mounted_) umount2(at_.c_str(), MNT_DETACH);
    }
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    bool mounted() const { return mounted_; }

private:
    fs::path at_;
    bool mounted_ = false;
};

/// The file `source` mounted over `target` for the object's life, when the tests run as root and
/// may mount: the way containers are given /etc/hosts. Such a target cannot be renamed over.
class BindMount {
public:
    BindMount(const std::string& source, const std::string& target) : target_(target) {
        mounted_ =
            geteuid() == 0 && mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) == 0;
    }
    ~BindMount() { unmount(); }
    BindMount(const BindMount&) = delete;
    BindMount& operator=(const BindMount&) = delete;

    bool mounted() const { return mounted_; }
    void unmount() {
        if (mounted_) umount2(target_.c_str(), MNT_DETACH);
        mounted_ = false;
    }

private:
    std::string target_;
    bool mounted_ = false;
};

/// Everything in a folder tree: each entry's kind, permission bits, owner, and its bytes or the
/// name a link holds. Equal snapshots mean nothing was changed, added or left behind.
void take_snapshot(const fs::path& dir, const fs::path& top,
                   std::map<std::string, std::string>& entries) {
    for (const auto& entry : fs::directory_iterator(dir)) {
        struct stat status {};
        lstat(entry.path().c_str(), &status);
        std::string description = std::to_string(status.st_mode) + " " +
                                  std::to_string(status.st_uid) + ":" +
                                  std::to_string(status.st_gid) + " ";
        if (S_ISLNK(status.st_mode)) {
            description += "-> " + fs::read_symlink(entry.path()).string();
        } else if (S_ISREG(status.st_mode)) {
            description += read_file_bytes(entry.path());
        } else if (S_ISDIR(status.st_mode)) {
            take_snapshot(entry.path(), top, entries);
        }
        entries[entry.path().lexically_relative(top).string()] = description;
    }
}

std::map<std::string, std::string> snapshot(const fs::path& dir) {
    std::map<std::string, std::string> entries;
    take_snapshot(dir, dir, entries);
    return entries;
}

struct stat status_of(const std::string& path) {
    struct stat status {};
    EXPECT_EQ(stat(path.c_str(), &status), 0) << path;
    return status;
}

bool is_symlink_to(const std::string& link, const std::string& target) {
    return fs::is_symlink(link) && fs::read_symlink(link) == target;
}

const std::string OLD_TEXT = "old text\r\nkept\r\n\x1a";
const Lines NEW_LINES = {"new", "text"};
const std::string NEW_TEXT = "new\ntext\n";

/// Writes a file with these bytes and permission bits; gives its name.
std::string make(const fs::path& path, const std::string& bytes, mode_t mode) {
    std::ofstream(path, std::ios::binary) << bytes;
    chmod(path.c_str(), mode);
    return path.string();
}

// Targets that a save must leave as they are, made in a folder; each gives the name saved to.
std::string plain(const fs::path& at) {
    return make(at / "f", OLD_TEXT, 0644);
}
std::string read_only(const fs::path& at) {
    return make(at / "f", OLD_TEXT, 0444);
}
std::string two_names(const fs::path& at) {
    fs::create_hard_link(plain(at), at / "g");
    return (at / "f").string();
}
std::string dir_target(const fs::path& at) {
    fs::create_directory(at / "d");
    return (at / "d").string();
}
std::string dir_link(const fs::path& at) {
    fs::create_symlink("d", at / "l");
    dir_target(at);
    return (at / "l").string();
}
std::string no_folder(const fs::path& at) {
    return (at / "none" / "f").string();
}
std::string link_loop(const fs::path& at) {
    fs::create_symlink("b", at / "a");
    fs::create_symlink("a", at / "b");
    return (at / "a").string();
}
std::string full_device(const fs::path& at) {
    fs::create_symlink("/dev/full", at / "full");
    return (at / "full").string();
}
/// A file everyone may write in a folder no one may write: a save must write it in place.
std::string closed_folder(const fs::path& at) {
    std::string name = make(at / "f", OLD_TEXT, 0666);
    chmod(at.c_str(), 0555);
    return name;
}

/// The ways a save comes to write a file in place. Root keeps the old text beside the file; the
/// ordinary user may not write the folder, and keeps it in the state folder.
struct InPlaceCase {
    const char* what;
    std::string (*prepare)(const fs::path& at);
    bool as_user;
};

const InPlaceCase IN_PLACE_CASES[] = {
    {"two names",                      two_names,     false},
    {"folder that may not be written", closed_folder, true },
};

/// The ordinary user while the result lives, when `as_user` is set.
std::optional<OrdinaryUser> user_if(bool as_user) {
    return as_user ? std::make_optional<OrdinaryUser>() : std::nullopt;
}

/// Lines that fill more than the small file system holds.
Lines big_text() {
    return Lines(2000, std::string(60, 'n'));
}

/// The names of the entries of a folder that hold `part`, sorted.
std::vector<std::string> names_with(const fs::path& at, const std::string& part) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(at)) {
        const std::string name = entry.path().filename().string();
        if (name.find(part) != std::string::npos) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

/// A save in a process of its own, stopped in mid-write with part of the new text written. The
/// process waits there until `kill` ends it as a killed editor ends, at the latest when the
/// object goes.
class SaveInChild {
public:
    SaveInChild(const std::string& name, bool as_user) {
        int ready[2];
        if (pipe(ready) != 0) return;
        std::fflush(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            close(ready[0]);
            // The process ends in this scope, as the user.
            std::optional<OrdinaryUser> user;
            if (as_user) user.emplace();
            const bool opened = file_open_write(name.c_str(), FileFormat{}) == FILE_OK;
            // More than the writer holds back, so that part of the new text is in the file.
            const std::string line(1000, 'n');
            const auto* text = reinterpret_cast<const unsigned char*>(line.data());
            for (int i = 0; opened && i < 300; ++i) file_write_line(text, 1000);
            if (write(ready[1], opened ? "y" : "n", 1) == 1) pause();
            _exit(1);
        }
        close(ready[1]);
        char answer = 'n';
        under_way_ = pid_ > 0 && read(ready[0], &answer, 1) == 1 && answer == 'y';
        close(ready[0]);
    }
    ~SaveInChild() { kill(); }
    SaveInChild(const SaveInChild&) = delete;
    SaveInChild& operator=(const SaveInChild&) = delete;

    bool under_way() const { return under_way_; }
    pid_t pid() const { return pid_; }
    void kill() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = 0;
    }

private:
    pid_t pid_ = 0;
    bool under_way_ = false;
};

class Saving : public EditorTest {
protected:
    void SetUp() override {
        EditorTest::SetUp();
        // The folder is searched by an ordinary user in some tests.
        fs::permissions(dir, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
        // The editor's state folder is the test's own, and an ordinary user cannot make it.
        if (const char* state = std::getenv("XDG_STATE_HOME")) saved_state = state;
        setenv("XDG_STATE_HOME", (dir / "state").c_str(), 1);
    }
    void TearDown() override {
        if (saved_state) {
            setenv("XDG_STATE_HOME", saved_state->c_str(), 1);
        } else {
            unsetenv("XDG_STATE_HOME");
        }
    }

    /// Lets an ordinary user make the editor's state folder; gives its path.
    fs::path open_state_folder() const {
        fs::create_directory(dir / "state");
        fs::permissions(dir / "state", fs::perms::all);
        return dir / "state" / "pelmo";
    }

    /// Makes the case's file in a folder of its own; sets its name and the folder that is to
    /// hold the copy of its old text. False when the case cannot run here.
    bool prepare(const InPlaceCase& c, std::string& name, fs::path& copies) const {
        if (c.as_user && !OrdinaryUser().available()) {
            skip_case(c.what, "cannot run as an ordinary user");
            return false;
        }
        const fs::path at = open_folder(c.what);
        name = c.prepare(at);
        copies = c.as_user ? open_state_folder() : at;
        return true;
    }

    /// A folder of the test's own that everyone may write.
    fs::path open_folder(const std::string& name) const {
        fs::path sub = dir / name;
        fs::create_directories(sub);
        fs::permissions(sub, fs::perms::all);
        return sub;
    }

    /// Saves lines to `name` as "save-file" does for a changed buffer.
    int save(const std::string& name, const Lines& lines) {
        set_buffer_lines(lines);
        editor.current_buffer->flags |= BUF_CHANGED;
        copy_text(editor.current_buffer->file_name, FILE_NAME_SIZE, name.c_str());
        // A buffer that knows nothing of the file on disk, so that no question is asked.
        editor.current_buffer->stamp = FileStamp{};
        terminal.take_output();
        return save_file(FALSE, 1);
    }

    bool message_shown(const std::string& text) const {
        return terminal.output().find(text) != std::string::npos;
    }

    TempFolder folder;
    const fs::path& dir = folder.path();
    std::optional<std::string> saved_state;
};

enum Needs { NOTHING, USER, SMALL_FS };  // what a case needs of the machine

TEST_F(Saving, FailureLeavesEverythingAsItWas) {
    SmallFileSystem small(dir / "small");
    const char* const NO_COPY = "Cannot write a copy of the old file; not saved";
    const struct {
        const char* what;
        Needs needs;
        std::string (*prepare)(const fs::path& at);
        Lines lines;
        const char* message;
    } cases[] = {
        {"read-only file",              USER,     read_only,     NEW_LINES,  "Cannot open file for writing"},
        {"target is a directory",       NOTHING,  dir_target,    NEW_LINES,  "Cannot write a directory"    },
        {"link to a directory",         NOTHING,  dir_link,      NEW_LINES,  "Cannot write a directory"    },
        {"folder missing",              NOTHING,  no_folder,     NEW_LINES,  "Cannot open file for writing"},
        {"symbolic link loop",          NOTHING,  link_loop,     NEW_LINES,  "Cannot open file for writing"},
        {"full device, via a link",     NOTHING,  full_device,   NEW_LINES,  "Error closing file"          },
        {"full file system",            SMALL_FS, plain,         big_text(), "Write I/O error"             },
        {"full file system, two names", SMALL_FS, two_names,     big_text(), "Write I/O error"             },
        {"no place for the old text",   USER,     closed_folder, NEW_LINES,  NO_COPY                       },
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needs == SMALL_FS && !small.mounted()) {
            skip_case(c.what, "no small file system (needs root and mount)");
            continue;
        }
        const fs::path at = c.needs == SMALL_FS ? open_folder("small/" + std::to_string(index++))
                                                : open_folder(std::to_string(index++));
        const std::string name = c.prepare(at);
        const auto before = snapshot(at);
        {
            std::optional<OrdinaryUser> user;
            if (c.needs == USER) user.emplace();
            if (user && !user->available()) {
                skip_case(c.what, "cannot run as an ordinary user");
                continue;
            }
            EXPECT_EQ(save(name, c.lines), FALSE);
        }
        EXPECT_TRUE(message_shown(c.message)) << terminal.output();
        EXPECT_FALSE(message_shown("[Wrote"));
        EXPECT_EQ(snapshot(at), before);
        EXPECT_NE(editor.current_buffer->flags & BUF_CHANGED, 0);
        EXPECT_EQ(editor.current_buffer->file_name, name);
    }
}

TEST_F(Saving, WriteFailureWithoutKnownSizeLeavesTargetAsItWas) {
    const SmallFileSystem small(dir / "small");
    if (!small.mounted()) GTEST_SKIP() << "no small file system (needs root and mount)";
    int index = 0;
    // With two names the file is written in place, and gets its old text back from the copy.
    for (const auto prepare : {plain, two_names}) {
        const fs::path at = open_folder("small/" + std::to_string(index++));
        const std::string name = prepare(at);
        const auto before = snapshot(at);
        ASSERT_EQ(file_open_write(name.c_str(), FileFormat{}), FILE_OK);
        const std::string line(1000, 'w');
        int result = FILE_OK;
        // More than the writer holds back, so that writes reach the full file system.
        for (int i = 0; i < 300 && result == FILE_OK; ++i) {
            result = file_write_line(reinterpret_cast<const unsigned char*>(line.data()), 1000);
        }
        EXPECT_EQ(result, FILE_ERROR);
        EXPECT_EQ(file_close(), FILE_ERROR);
        EXPECT_EQ(snapshot(at), before);
    }
}

TEST_F(Saving, KeepsPermissionBits) {
    for (const mode_t mode : {0640, 0755, 0666, 0600, 02775}) {
        const std::string name = make(dir / "f", OLD_TEXT, mode);
        const ino_t old_inode = status_of(name).st_ino;
        ASSERT_EQ(save(name, NEW_LINES), TRUE);
        EXPECT_EQ(read_file_bytes(name), NEW_TEXT);
        EXPECT_EQ(status_of(name).st_mode & 07777, mode) << std::oct << mode;
        EXPECT_NE(status_of(name).st_ino, old_inode) << "a new file took the old one's place";
        EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
    }
}

TEST_F(Saving, NewFileTakesModeFromUmask) {
    for (const mode_t mask : {022, 027, 0}) {
        const mode_t old_mask = umask(mask);
        const std::string name = (dir / ("new" + std::to_string(mask))).string();
        EXPECT_EQ(save(name, NEW_LINES), TRUE);
        umask(old_mask);
        EXPECT_EQ(read_file_bytes(name), NEW_TEXT);
        EXPECT_EQ(status_of(name).st_mode & 07777, 0666 & ~mask) << std::oct << mask;
    }
}

TEST_F(Saving, FollowsSymbolicLinksAndKeepsThem) {
    fs::create_directory(dir / "real");
    const std::string target = make(dir / "real" / "target.txt", OLD_TEXT, 0640);
    fs::create_symlink("real/target.txt", dir / "second");
    fs::create_symlink("second", dir / "first");
    fs::create_symlink(target, dir / "absolute");
    fs::create_symlink("missing.txt", dir / "dangling");

    ASSERT_EQ(save((dir / "first").string(), NEW_LINES), TRUE);
    EXPECT_EQ(read_file_bytes(target), NEW_TEXT);
    EXPECT_EQ(status_of(target).st_mode & 07777, 0640);
    EXPECT_TRUE(is_symlink_to((dir / "first").string(), "second"));
    EXPECT_TRUE(is_symlink_to((dir / "second").string(), "real/target.txt"));

    ASSERT_EQ(save((dir / "absolute").string(), {"via absolute"}), TRUE);
    EXPECT_EQ(read_file_bytes(target), "via absolute\n");
    EXPECT_TRUE(is_symlink_to((dir / "absolute").string(), target));

    ASSERT_EQ(save((dir / "dangling").string(), NEW_LINES), TRUE);
    EXPECT_EQ(read_file_bytes((dir / "missing.txt").string()), NEW_TEXT);
    EXPECT_TRUE(is_symlink_to((dir / "dangling").string(), "missing.txt"));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 6);
}

TEST_F(Saving, LongNamesAreReplacedWhole) {
    // Longer than the 79 characters names once had, with a last part near the 255 bytes a file
    // name may have: the temporary beside it must still fit.
    const fs::path deep = dir / std::string(100, 'd');
    fs::create_directory(deep);
    const std::string name = make(deep / std::string(250, 'f'), OLD_TEXT, 0644);
    const ino_t old_inode = status_of(name).st_ino;
    ASSERT_EQ(save(name, NEW_LINES), TRUE);
    EXPECT_EQ(read_file_bytes(name), NEW_TEXT);
    EXPECT_NE(status_of(name).st_ino, old_inode) << "replaced, not written in place";
    EXPECT_EQ(editor.current_buffer->file_name, name);
    EXPECT_EQ(std::distance(fs::directory_iterator(deep), fs::directory_iterator()), 1);
}

TEST_F(Saving, FileWithTwoNamesIsWrittenInPlace) {
    const std::string name = make(dir / "a", std::string(10000, 'o') + "\r\n\x1a", 0644);
    fs::create_hard_link(name, dir / "b");
    const ino_t inode = status_of(name).st_ino;
    ASSERT_EQ(save(name, NEW_LINES), TRUE);
    EXPECT_TRUE(message_shown("[Wrote 2 lines]"));
    for (const char* each : {"a", "b"}) {
        EXPECT_EQ(read_file_bytes((dir / each).string()), NEW_TEXT) << each;
    }
    EXPECT_EQ(status_of(name).st_ino, inode);
    EXPECT_EQ(status_of(name).st_nlink, 2u);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);
}

TEST_F(Saving, WritesInPlaceWhereNoNewFileCanTakeTheTargetsPlace) {
    const struct {
        const char* what;
        mode_t folder_mode;  // of a folder holding a file that everyone may write
        bool other_owner;    // the file must belong to someone else
    } cases[] = {
        {"folder that may not be written", 0555, false},
        {"owner that cannot be kept",      0777, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path at = open_folder(c.what);
        const std::string name = make(at / "f", OLD_TEXT, 0666);
        chmod(at.c_str(), c.folder_mode);
        // Where the folder cannot take a copy of the old text, the state folder takes it.
        const fs::path state = open_state_folder();
        const struct stat before = status_of(name);
        {
            const OrdinaryUser user;
            if (!user.available() || (c.other_owner && geteuid() == before.st_uid)) {
                skip_case(c.what, "needs root to run as an ordinary user");
                chmod(at.c_str(), 0777);
                continue;
            }
            EXPECT_EQ(save(name, NEW_LINES), TRUE);
        }
        chmod(at.c_str(), 0777);
        EXPECT_EQ(read_file_bytes(name), NEW_TEXT);
        const struct stat after = status_of(name);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_uid, before.st_uid);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(std::distance(fs::directory_iterator(at), fs::directory_iterator()), 1);
        EXPECT_TRUE(!fs::exists(state) || fs::is_empty(state));
    }
}

TEST_F(Saving, KeepsOwnerAndGroup) {
    if (geteuid() != 0) GTEST_SKIP() << "only root can give a file to someone else";
    const std::string name = make(dir / "f", OLD_TEXT, 04750);
    ASSERT_EQ(chown(name.c_str(), NOBODY, NOBODY), 0);
    chmod(name.c_str(), 04750);
    ASSERT_EQ(save(name, NEW_LINES), TRUE);
    const struct stat after = status_of(name);
    EXPECT_EQ(after.st_uid, NOBODY);
    EXPECT_EQ(after.st_gid, NOBODY);
    EXPECT_EQ(after.st_mode & 07777, 04750) << "set-user bit kept after the owner was given";
}

TEST_F(Saving, UnchangedDosFileSavesByteForByte) {
    const std::string bytes = "one\r\n\r\n\ttwo \x7f\xff\r\nthree\r\n\x1a";
    const std::string name = make(dir / "dos.txt", bytes, 0644);
    ASSERT_EQ(load_buffer_file(name.c_str()), TRUE);
    ASSERT_EQ(save_buffer_to_file(name.c_str()), TRUE);
    EXPECT_EQ(read_file_bytes(name), bytes);
}

TEST_F(Saving, UnixFileSavesByteForByte) {
    const std::string name = make(dir / "unix.txt", "a\nb\0c\n\n\tlast"s, 0644);
    ASSERT_EQ(load_buffer_file(name.c_str()), TRUE);
    EXPECT_EQ(buffer_lines(editor.current_buffer), (Lines{"a", "b\0c"s, "", "\tlast"}));
    ASSERT_EQ(save_buffer_to_file(name.c_str()), TRUE);
    EXPECT_EQ(read_file_bytes(name), "a\nb\0c\n\n\tlast"s);
}

TEST_F(Saving, SaysWhatItWrote) {
    const struct {
        Lines lines;
        std::string bytes;
        const char* message;
    } cases[] = {
        {{},                "",            "[Wrote 0 lines]"},
        {{"x"},             "x\n",         "[Wrote 1 line]" },
        {{"x", "", "ab\r"}, "x\n\nab\r\n", "[Wrote 3 lines]"},
    };
    const std::string name = (dir / "out").string();
    for (const auto& c : cases) {
        set_buffer_lines(c.lines);
        terminal.take_output();
        ASSERT_EQ(save_buffer_to_file(name.c_str()), TRUE);
        EXPECT_TRUE(message_shown("[Writing file...]"));
        EXPECT_EQ(terminal.screen().row(terminal.screen().rows() - 1), c.message);
        EXPECT_EQ(read_file_bytes(name), c.bytes);
    }
}

/// An access control list as the kernel keeps it in an attribute: the owner may read and write,
/// the user nobody too, the owning group may read, the mask lets named users write, others
/// nothing. Its mask, not the group's own entry, gives the group bits of the file's mode.
std::string access_list() {
    constexpr std::uint32_t ANY = ~0u;
    const std::uint32_t words[] = {
        2,  // the format's version
        0x01 | 6 << 16,
        ANY,  // the owner: rw
        0x02 | 6 << 16,
        NOBODY,
        0x04 | 4 << 16,
        ANY,  // the owning group: r
        0x10 | 6 << 16,
        ANY,  // the mask: rw
        0x20,
        ANY,  // others: nothing
    };
    return std::string(reinterpret_cast<const char*>(words), sizeof words);
}

/// A file's extended attributes, names and values.
std::map<std::string, std::string> attributes_of(const std::string& path) {
    std::map<std::string, std::string> attributes;
    char names[4096];
    const ssize_t length = listxattr(path.c_str(), names, sizeof names);
    for (ssize_t at = 0; at < length; at += static_cast<ssize_t>(std::strlen(names + at)) + 1) {
        char value[4096];
        const ssize_t size = getxattr(path.c_str(), names + at, value, sizeof value);
        attributes[names + at] = std::string(value, static_cast<std::size_t>(std::max(size, 0L)));
    }
    return attributes;
}

TEST_F(Saving, ReplacedFileKeepsItsExtendedAttributes) {
    const std::string ACL = "system.posix_acl_access";
    const struct {
        const char* what;
        const char* attribute;
        std::string value;
        bool folder_default_list;  // new files in the folder get an access list of their own
    } cases[] = {
        {"user attribute",                      "user.pelmo-test", "kept",        false},
        {"access control list",                 ACL.c_str(),       access_list(), false},
        {"attribute, folder that gives a list", "user.pelmo-test", "kept",        true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path at = open_folder(c.what);
        const std::string name = make(at / "f", OLD_TEXT, 0640);
        const std::string list = access_list();
        if (setxattr(name.c_str(), c.attribute, c.value.data(), c.value.size(), 0) != 0 ||
            (c.folder_default_list &&
             setxattr(at.c_str(), "system.posix_acl_default", list.data(), list.size(), 0) != 0)) {
            skip_case(c.what, "the file system cannot hold it");
            continue;
        }
        const auto attributes = attributes_of(name);
        const struct stat before = status_of(name);
        ASSERT_EQ(save(name, NEW_LINES), TRUE);
        EXPECT_EQ(read_file_bytes(name), NEW_TEXT);
        EXPECT_EQ(attributes_of(name), attributes);
        EXPECT_EQ(status_of(name).st_mode, before.st_mode);
        EXPECT_NE(status_of(name).st_ino, before.st_ino) << "a new file took the old one's place";
        EXPECT_EQ(names_with(at, ""), Lines{"f"});
    }
}

TEST_F(Saving, AttributeTheNewFileCannotTakeMakesTheSaveWriteInPlace) {
    // Only root may give a file capabilities, so the owner's new file cannot take them.
    const fs::path at = open_folder("caps");
    const std::string name = make(at / "f", OLD_TEXT, 0644);
    vfs_cap_data capabilities{};
    capabilities.magic_etc = VFS_CAP_REVISION_2;
    capabilities.data[0].permitted = 1u << CAP_NET_BIND_SERVICE;
    if (geteuid() != 0 || chown(name.c_str(), NOBODY, NOBODY) != 0 ||
        setxattr(name.c_str(), "security.capability", &capabilities, sizeof capabilities, 0) != 0) {
        GTEST_SKIP() << "needs root and a file system that holds capabilities";
    }
    const ino_t inode = status_of(name).st_ino;
    {
        const OrdinaryUser user;
        ASSERT_TRUE(user.available());
        ASSERT_EQ(save(name, NEW_LINES), TRUE);
    }
    EXPECT_EQ(read_file_bytes(name), NEW_TEXT);
    EXPECT_EQ(status_of(name).st_ino, inode);
    EXPECT_EQ(names_with(at, ""), Lines{"f"});
}

TEST_F(Saving, WritesInPlaceWhereTheRenameIsRefused) {
    const std::string source = make(dir / "source", OLD_TEXT, 0644);
    const std::string name = make(dir / "f", "", 0644);
    BindMount mounted(source, name);
    if (!mounted.mounted()) GTEST_SKIP() << "needs root to mount a file over another";
    ASSERT_EQ(save(name, NEW_LINES), TRUE);
    EXPECT_TRUE(message_shown("[Wrote 2 lines]"));
    EXPECT_EQ(read_file_bytes(name), NEW_TEXT);
    mounted.unmount();
    EXPECT_EQ(read_file_bytes(source), NEW_TEXT);
    EXPECT_EQ(names_with(dir, ""), (Lines{"f", "source"}));
}

TEST_F(Saving, WritingInPlaceKeepsACopyOfTheOldTextUntilTheNewIsOnTheDisk) {
    for (const auto& c : IN_PLACE_CASES) {
        SCOPED_TRACE(c.what);
        std::string name;
        fs::path copies;
        if (!prepare(c, name, copies)) continue;
        const auto user = user_if(c.as_user);
        ASSERT_EQ(file_open_write(name.c_str(), FileFormat{}), FILE_OK);
        const Lines copy = names_with(copies, ".pelmo-old-");
        ASSERT_EQ(copy.size(), 1u);
        EXPECT_EQ(read_file_bytes((copies / copy[0]).string()), OLD_TEXT);
        EXPECT_EQ(status_of((copies / copy[0]).string()).st_mode & 07777, 0600);
        EXPECT_EQ(status_of(copies.string()).st_mode & 07777, c.as_user ? 0700 : 0777);
        file_write_line(reinterpret_cast<const unsigned char*>("new"), 3);
        ASSERT_EQ(file_close(), FILE_OK);
        EXPECT_EQ(read_file_bytes(name), "new\n");
        EXPECT_EQ(names_with(copies, ".pelmo-"), Lines{});
    }
}

TEST_F(Saving, RemovesTemporariesLeftByKilledSavesButNotThoseOfLiveOnes) {
    const std::string name = make(dir / "f", OLD_TEXT, 0644);
    SaveInChild live(name, false);
    ASSERT_TRUE(live.under_way());
    SaveInChild killed(name, false);
    ASSERT_TRUE(killed.under_way());
    killed.kill();
    ASSERT_EQ(names_with(dir, "f.").size(), 2u);

    ASSERT_EQ(save(name, NEW_LINES), TRUE);
    const Lines left = names_with(dir, "f.");
    ASSERT_EQ(left.size(), 1u);
    EXPECT_NE(left[0].find(std::to_string(live.pid())), std::string::npos) << left[0];

    live.kill();
    ASSERT_EQ(save(name, {"again"}), TRUE);
    EXPECT_EQ(names_with(dir, ""), Lines{"f"});
    EXPECT_EQ(read_file_bytes(name), "again\n");
}

TEST_F(Saving, SaysWhereASaveKilledInMidWriteLeftTheOldText) {
    // Wide enough for the whole message, which would be cut at the edge of a narrower one.
    terminal.cols = 300;
    resize_screen();
    for (const auto& c : IN_PLACE_CASES) {
        SCOPED_TRACE(c.what);
        std::string name;
        fs::path copies;
        if (!prepare(c, name, copies)) continue;
        const auto load_as_saver = [&] {
            const auto user = user_if(c.as_user);
            terminal.take_output();
            return load_buffer_file(name.c_str());
        };
        SaveInChild save_in_child(name, c.as_user);
        ASSERT_TRUE(save_in_child.under_way());
        EXPECT_EQ(load_as_saver(), TRUE);
        EXPECT_FALSE(message_shown("[Interrupted save")) << "the save is still under way";

        save_in_child.kill();
        const Lines copy = names_with(copies, ".pelmo-old-");
        ASSERT_EQ(copy.size(), 1u);
        const std::string copy_path = (copies / copy[0]).string();
        EXPECT_EQ(read_file_bytes(copy_path), OLD_TEXT);
        EXPECT_NE(read_file_bytes(name), OLD_TEXT) << "the save was killed before it wrote";
        const std::string told = "[Interrupted save left the old text in " + copy_path + "]";
        EXPECT_EQ(load_as_saver(), TRUE);
        EXPECT_TRUE(message_shown(told)) << terminal.output();
        {
            const auto user = user_if(c.as_user);
            ASSERT_EQ(save(name, NEW_LINES), TRUE);
        }
        const std::string& output = terminal.output();
        EXPECT_NE(output.find(told, output.find("[Wrote 2 lines]")), std::string::npos) << output;
        EXPECT_EQ(read_file_bytes(copy_path), OLD_TEXT) << "the copy is the user's to remove";

        // Someone else's copy is not theirs to read, and anyone could have put it there.
        if (!c.as_user && chown(copy_path.c_str(), NOBODY, NOBODY) == 0) {
            EXPECT_EQ(load_as_saver(), TRUE);
            EXPECT_FALSE(message_shown("[Interrupted save")) << terminal.output();
        }
    }
}

}  // namespace
}  // namespace pelmo::test
