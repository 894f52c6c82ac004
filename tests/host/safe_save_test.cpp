/*
 * Checks who owns a SafeSave's files: a save dropped before commit closes its descriptor, keeps
 * the old text and leaves no file of its own; a moved save is committed through its last owner;
 * opening again gives up the save held before. The first two run for a file replaced by a new one
 * and for a file with a second name, written in place.
 */
#include "host/safe_save.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "support/temp_folder.hpp"

namespace pelmo::test {
namespace {

namespace fs = std::filesystem;

static_assert(!std::is_copy_constructible_v<SafeSave> && !std::is_copy_assignable_v<SafeSave>,
              "a copy would close or remove the files of the save it was copied from");
static_assert(std::is_nothrow_move_constructible_v<SafeSave> &&
              std::is_nothrow_move_assignable_v<SafeSave>);

constexpr char OLD_TEXT[] = "old text\n";
constexpr char NEW_TEXT[] = "the new text\n";
// Less one for the terminating NUL, so 13 bytes.
constexpr long long NEW_SIZE = sizeof NEW_TEXT - 1;

bool is_open(int fd) {
    // F_GETFD fails with EBADF only for a closed descriptor; any other result counts as open.
    return fcntl(fd, F_GETFD) != -1 || errno != EBADF;
}

std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

/// A file of OLD_TEXT, replaced by a new file or, when it has a second name, written in place.
struct Target {
    const char* what;
    bool second_name;
};
constexpr Target TARGETS[] = {
    {"replaced",         false},
    {"written in place", true },
};

class SafeSaveOwner : public testing::Test {
protected:
    std::string make_target(const Target& target) {
        std::string name = folder.make_file("f", OLD_TEXT);
        // The hard link "g" gives "f" a second name, the case written in place.
        if (target.second_name) fs::create_hard_link(name, folder.file("g"));
        return name;
    }
    std::vector<std::string> expected_names(const Target& target) const {
        if (target.second_name) return {"f", "g"};
        return {"f"};
    }

    TempFolder folder;
};

TEST_F(SafeSaveOwner, SaveDroppedUnfinishedIsGivenUp) {
    for (const Target& target : TARGETS) {
        SCOPED_TRACE(target.what);
        const std::string name = make_target(target);
        // Kept outside the block so the descriptor can be tested after the save is destroyed.
        int fd = -1;
        {
            SafeSave save;
            ASSERT_EQ(save.open(name.c_str(), NEW_SIZE), SafeSave::OPENED);
            fd = save.fd();
            ASSERT_EQ(write(fd, NEW_TEXT, NEW_SIZE), NEW_SIZE);
        }
        EXPECT_FALSE(is_open(fd));
        EXPECT_EQ(read_file_bytes(name), OLD_TEXT);
        EXPECT_EQ(names_in(folder.path()), expected_names(target)) << "no file of the save stays";
        // Removes the second name so the next target starts from "f" alone; fs::remove only
        // returns false when "g" does not exist.
        fs::remove(folder.file("g"));
    }
}

TEST_F(SafeSaveOwner, MovedSaveIsCommittedByItsNewOwnerAlone) {
    for (const Target& target : TARGETS) {
        SCOPED_TRACE(target.what);
        const std::string name = make_target(target);
        SafeSave first;
        ASSERT_EQ(first.open(name.c_str(), NEW_SIZE), SafeSave::OPENED);
        // Both a move construction and a move assignment lie between the save opened and the save
        // committed.
        SafeSave second(std::move(first));
        SafeSave third;
        third = std::move(second);
        ASSERT_TRUE(is_open(third.fd()));
        ASSERT_EQ(write(third.fd(), NEW_TEXT, NEW_SIZE), NEW_SIZE);
        ASSERT_TRUE(third.commit(NEW_SIZE));
        EXPECT_EQ(read_file_bytes(name), NEW_TEXT);
        EXPECT_EQ(names_in(folder.path()), expected_names(target));
        fs::remove(folder.file("g"));
    }
}

TEST_F(SafeSaveOwner, SaveOpenedAgainGivesUpTheOneItHeld) {
    const std::string name = folder.make_file("f", OLD_TEXT);
    SafeSave save;
    ASSERT_EQ(save.open(name.c_str(), NEW_SIZE), SafeSave::OPENED);
    const int fd = save.fd();
    ASSERT_EQ(write(fd, "lost\n", 5), 5);
    ASSERT_EQ(save.open(name.c_str(), NEW_SIZE), SafeSave::OPENED);
    // "f" and one temporary: the temporary of the first open is already gone.
    EXPECT_EQ(names_in(folder.path()).size(), 2u) << "one temporary, the new save's";
    ASSERT_EQ(write(save.fd(), NEW_TEXT, NEW_SIZE), NEW_SIZE);
    ASSERT_TRUE(save.commit(NEW_SIZE));
    EXPECT_EQ(read_file_bytes(name), NEW_TEXT);
    // After commit only the target is left, the written "lost\n" nowhere.
    EXPECT_EQ(names_in(folder.path()), std::vector<std::string>{"f"});
}

}  // namespace
}  // namespace pelmo::test
