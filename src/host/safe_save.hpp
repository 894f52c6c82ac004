// Replacing a file's contents so that a failed save never leaves it truncated or half written.
// The new contents go to a temporary file beside the target, which takes the target's place
// only once every byte is on the disk; it gets the target's owner, permission bits and extended
// attributes (access control lists among them) first. Where a new file cannot take the target's
// place (the target has other names, its directory may not be written, its owner or attributes
// cannot be kept) the target is written in place, but only after room for the new contents has
// been reserved.
#pragma once

#include <sys/stat.h>

#include <string>

namespace pelmo {

class SafeSave {
public:
    enum Opened { OPENED, IS_DIRECTORY, NOT_OPENED };

    /// Opens `name` for new contents of `size` bytes (0 when unknown). Symbolic links are
    /// followed to the file they finally name, which is the one replaced.
    Opened open(const char* name, long long size);

    /// Where the new contents are written.
    int fd() const { return fd_; }

    /// False when the file system had no room for the new contents: nothing may be written
    /// then, and the target is still as it was.
    bool has_room() const { return has_room_; }

    /// Makes the `length` bytes written the target's contents, on the disk. False when that
    /// fails; the target is then as it was, unless it was being written in place.
    bool commit(long long length);

    /// After a commit that succeeded: the status of the file now in the target's place, taken
    /// before any other process could change it; nullptr when the target is not a regular file.
    const struct stat* committed() const { return way_ == STREAM ? nullptr : &committed_; }

    /// Gives the save up: the temporary goes, and a target this save created goes too.
    void abandon();

private:
    enum Way { TEMPORARY, IN_PLACE, STREAM };

    bool open_temporary(const struct stat* target, int target_fd);
    void reserve(long long size);

    Way way_ = STREAM;
    int fd_ = -1;
    bool has_room_ = true;
    bool created_ = false;  // writing in place a target that did not exist
    long long old_size_ = 0;
    struct stat committed_ {};
    std::string target_;
    std::string temporary_;
};

}  // namespace pelmo
