// Replacing a file's contents so that a failed save never leaves it truncated or half written.
// The new contents go to a temporary file beside the target, which takes the target's place
// only once every byte is on the disk; it gets the target's owner, permission bits and extended
// attributes (access control lists among them) first. Where a new file cannot take the
// target's place (the target has other names, its directory may not be written, its owner or
// attributes cannot be kept, the rename is refused) the target is written in place, after room
// for the new contents has been reserved and a copy of the old contents has reached the disk.
//
// Beside the target, a save keeps files named after it: ".NAME.pelmo-new-PID-XXXXXXXX", the
// temporary, and ".NAME.pelmo-old-PID-XXXXXXXX", the copy of the old contents. Where the
// target's folder cannot take the copy it goes to the state folder, named after the target's
// absolute path ('/' written as '%'); it takes its name only once it is whole and on the disk.
// A save holds a lock on its files for as long as it runs: a temporary that no live process
// holds was left by a save that was killed, and the next save of the target removes it; a copy
// that no live process holds is the old text of a save killed in mid-write, and is left for the
// user, whom interrupted_save_copy lets the editor tell.
#pragma once

#include <sys/stat.h>

#include <string>

namespace pelmo {

struct SideFiles;  // the folder and the names of the files a save keeps for its target

/// What a save knows of its target and the files it holds open.
struct SaveState {
    enum Way { TEMPORARY, IN_PLACE, STREAM };

    Way way_ = STREAM;
    int fd_ = -1;
    int target_fd_ = -1;  // the target, kept open while a temporary is written
    int copy_fd_ = -1;    // the copy of the old contents, locked while the target is written
    bool has_room_ = true;
    bool created_ = false;  // writing in place a target that did not exist
    bool copy_refused_ = false;
    long long old_size_ = 0;
    struct stat committed_ {};
    std::string target_;
    std::string temporary_;
    std::string copy_;
    std::string left_copy_;
};

/// A save in progress owns its files: it can be moved, never copied, and one dropped before it
/// was committed or abandoned is abandoned then.
class SafeSave : private SaveState {
public:
    enum Opened { OPENED, IS_DIRECTORY, NO_COPY, NOT_OPENED };

    SafeSave() = default;
    SafeSave(SafeSave&& other) noexcept;
    SafeSave& operator=(SafeSave&& other) noexcept;
    SafeSave(const SafeSave&) = delete;
    SafeSave& operator=(const SafeSave&) = delete;
    ~SafeSave();

    /// Opens `name` for new contents of `size` bytes (0 when unknown). Symbolic links are
    /// followed to the file they finally name, which is the one replaced. NO_COPY: the target
    /// has to be written in place and no copy of its old contents could be written; nothing
    /// was changed.
    Opened open(const char* name, long long size);

    /// Where the new contents are written.
    int fd() const { return fd_; }

    /// False when the file system had no room for the new contents: nothing may be written
    /// then, and the target is still as it was.
    bool has_room() const { return has_room_; }

    /// Makes the `length` bytes written the target's contents, on the disk. False when that
    /// fails; the target is then as it was, or its old contents are where left_copy says.
    bool commit(long long length);

    /// After a commit that failed: the target could not be replaced, and writing it in place
    /// was refused because no copy of its old contents could be written.
    bool copy_refused() const { return copy_refused_; }

    /// After a commit that succeeded: the status of the file now in the target's place, taken
    /// before any other process could change it; nullptr when the target is not a regular file.
    const struct stat* committed() const { return way_ == STREAM ? nullptr : &committed_; }

    /// Gives the save up: the temporary goes, a target this save created goes too, and a
    /// target written in place gets its old contents back.
    void abandon();

    /// After a save that failed: the copy of the old contents of a target written in place,
    /// when they could not be put back; empty otherwise.
    const std::string& left_copy() const { return left_copy_; }

private:
    /// Whether the save still holds a file: it has been neither committed nor abandoned.
    bool holds_files() const;
    bool open_temporary(const struct stat* target);
    bool prepare_in_place(long long size);
    void reserve(long long size);
    bool keep_old_text();
    bool copy_old_text_to(const SideFiles& side);
    bool settle(long long length);
    bool replace_target(long long length);
    void put_back_old_text();
    void release();
};

/// The copy of the old contents of the file `name` that a save killed while it wrote the file
/// in place left behind: its host path, or empty when there is none. Only the user's own
/// copies count: no one else may read them, and anyone could have made the others.
std::string interrupted_save_copy(const char* name);

}  // namespace pelmo
