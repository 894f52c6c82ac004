// The files in the state folder where the editor keeps each changed buffer's changes as they are
// made, so that a crash, a kill or a power cut loses none that the screen showed. A journal is
// the user's alone (mode 0600 in a folder of mode 0700), made new each time and never through a
// link, and locked while its editor runs, so that a journal left unlocked is one whose editor is
// gone. Its name stands for the file it belongs to, but only with a key kept in the folder: no
// one outside it can tell which file a journal is about from its name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pelmo {

/// SipHash-2-4 of `size` bytes at `data` with the 16-byte key `key`.
std::uint64_t siphash_2_4(const unsigned char (&key)[16], const void* data, std::size_t size);

/// The path of the journal of the file whose absolute host path is `file_path`; for a buffer
/// without a file (`file_path` empty), of the buffer named `buffer_name` in this process. Makes
/// the state folder and the key when they are missing. Empty, errno set, when either cannot be
/// had.
std::string journal_path(const std::string& file_path, const char* buffer_name);

/// One journal, open for appending.
class JournalFile {
public:
    JournalFile() = default;
    /// Closes the journal, which stays where it is, and gives up its lock.
    ~JournalFile() { close_file(); }
    JournalFile(const JournalFile&) = delete;
    JournalFile& operator=(const JournalFile&) = delete;

    /// Creates the journal at `path`, which must not exist yet (not even as a link), and locks
    /// it; false, errno set, when that fails.
    bool create(const std::string& path);
    /// How opening a journal left behind went.
    enum class Left { OPENED, ABSENT, IN_USE, REFUSED };
    /// Opens the journal at `path` that an editor left, for appending, and locks it. Only the
    /// user's own regular file that no one else may write is opened, and never through a link:
    /// anything else may have been planted to be replayed. `data` gets its bytes, `modified` its
    /// time, also when it is IN_USE: its editor still holds the lock, and it is not opened.
    Left open_left(const std::string& path, std::string& data, long long& modified);
    /// Cuts the journal to its first `size` bytes, so that what is appended follows the last
    /// record kept; false, errno set, when it cannot be cut.
    bool cut(std::size_t size);
    /// Takes over `other`'s journal and lock; `other` is left with none.
    void take(JournalFile& other);
    bool is_open() const { return fd_ >= 0; }
    const std::string& path() const { return path_; }
    /// Appends `bytes`: a block of a few pages or less is copied into the journal's pages in
    /// the kernel, with no system call (mostly: one now and then to take more room), a bigger one
    /// goes in one write. Either way the kernel has them on return, so that they outlive the
    /// editor. False, errno set, when they cannot all go.
    bool append(std::string_view bytes);
    /// Waits until what was appended is on the disk; false, errno set, when it cannot be.
    bool sync();
    /// Removes the journal and closes it.
    void remove();

private:
    bool write_at_end(std::string_view bytes);
    bool map_room_at_end();
    void unmap();
    void close_file();

    int fd_ = -1;
    std::string path_;
    std::size_t end_ = 0;  // where the next record goes
    // The pages mapped for the records to come, and where they start in the file.
    unsigned char* room_ = nullptr;
    std::size_t room_at_ = 0;
};

/// The journals of this user's state folder, those set aside too: their host paths.
std::vector<std::string> journal_files();

/// Renames the journal at `path` aside, with the time in its new name: out of the way of its
/// file's next journal and never asked about again, but still listed. Gives the new path; empty,
/// errno set, when it cannot be renamed.
std::string set_journal_aside(const std::string& path);

/// Appends made to journals since the process began: for tests of how often they write.
std::uint64_t journal_append_count();

}  // namespace pelmo
