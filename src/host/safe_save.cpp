#include "host/safe_save.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <utility>

#include "host/host_path.hpp"
#include "host/state_folder.hpp"

namespace pelmo {

/// The files a save keeps for its target are in `folder` (ending in '/', or empty for the
/// current folder), and their names begin with `prefix`, which stands for the target.
struct SideFiles {
    std::string folder;
    std::string prefix;
};

namespace {

// The kernel's own limit on the links it follows for one name.
constexpr int MAX_LINK_HOPS = 40;
// The part of a kept file's name that stands for the target, and the rest of the name, must
// stay within the 255 bytes a file name may have. A longer target name is cut, and a hash of the
// whole keeps names that begin alike apart.
constexpr std::size_t KEY_MAX = 200;
constexpr std::size_t KEY_CUT = 183;
constexpr int TEMPORARY_ATTEMPTS = 100;
// The end of the prefix, then the kind of file: the temporary and the copy of the old contents.
constexpr char SIDE_MARK[] = ".pelmo-";
constexpr char NEW_KIND[] = "new-";
constexpr char OLD_KIND[] = "old-";
constexpr int SUFFIX_DIGITS = 8;
constexpr int PID_DIGITS_MAX = 9;
// The kernel copies as much as it can in one call; the long way goes through a buffer.
constexpr std::size_t COPY_RANGE_MAX = std::size_t{1} << 30;
constexpr std::size_t COPY_CHUNK = std::size_t{64} * 1024;
constexpr char HEX[] = "0123456789abcdef";

/// The directory part of a path, up to and including its last '/'; empty for a bare name.
std::string directory_part(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

/// Sets `path` to the file that `name` finally stands for: symbolic links at its end are
/// followed one by one, a relative link from its own directory. The file need not exist: a
/// link to a missing file names the file a save creates. False, errno set, on a loop.
bool follow_links(const char* name, std::string& path) {
    path = name;
    for (int hop = 0; hop <= MAX_LINK_HOPS; ++hop) {
        struct stat status {};
        if (lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return true;
        char link[PATH_MAX];
        const ssize_t length = readlink(path.c_str(), link, sizeof link);
        if (length < 0) return false;
        if (length == static_cast<ssize_t>(sizeof link)) {
            errno = ENAMETOOLONG;
            return false;
        }
        const std::string text(link, static_cast<std::size_t>(length));
        path = text.front() == '/' ? text : directory_part(path).append(text);
    }
    errno = ELOOP;
    return false;
}

std::string hex_digits(std::uint64_t value, int count) {
    std::string digits;
    for (int i = 0; i < count; ++i) digits += HEX[(value >> (4 * i)) & 0xF];
    return digits;
}

/// The part of a kept file's name that stands for `text`.
std::string name_key(const std::string& text) {
    if (text.size() <= KEY_MAX) return text;
    std::uint64_t hash = 14695981039346656037u;
    for (const char c : text) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211u;
    return text.substr(0, KEY_CUT) + "~" + hex_digits(hash, 16);
}

SideFiles beside(const std::string& target) {
    const std::string folder = directory_part(target);
    return {folder, "." + name_key(target.substr(folder.size()))};
}

/// The target's files in the state folder, which is made when `make` is set. Their names hold
/// the target's absolute path, so that targets of one name in different folders keep apart;
/// '%' is doubled, so that no two paths give one name. False when there is no state folder or
/// the target's folder cannot be found.
bool in_state_folder(const std::string& target, bool make, SideFiles& side) {
    side.folder = make ? make_state_folder() : state_folder();
    struct stat status {};
    if (side.folder.empty() || stat(side.folder.c_str(), &status) != 0) return false;
    const std::string path = absolute_path(target);
    if (path.empty()) return false;
    std::string key;
    for (const char c : path) key += c == '/' ? "%" : c == '%' ? "%%" : std::string(1, c);
    side.prefix = name_key(key);
    return true;
}

/// The end of a kept file's name: the process id, which tells whether the save that made it
/// may still run, and a part that no one else is likely to use.
std::string unique_suffix() {
    static unsigned counter = 0;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const auto mix = static_cast<std::uint64_t>(now.tv_nsec) ^
                     (static_cast<std::uint64_t>(getpid()) << 20) ^
                     std::uint64_t{++counter} * 2654435761u;
    return std::to_string(getpid()) + "-" + hex_digits(mix, SUFFIX_DIGITS);
}

std::string side_name(const SideFiles& side, const char* kind, const std::string& suffix) {
    return side.folder + side.prefix + SIDE_MARK + kind + suffix;
}

/// Creates a kept file of the kind, exclusively, and locks it for the save's life; -1 when it
/// cannot be made. `name` and `suffix` are set to its name and the name's end.
int create_side_file(const SideFiles& side, const char* kind, mode_t mode, std::string& name,
                     std::string& suffix) {
    for (int attempt = 0; attempt < TEMPORARY_ATTEMPTS; ++attempt) {
        suffix = unique_suffix();
        name = side_name(side, kind, suffix);
        const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0) {
            // Not waiting: someone who could open the file and lock it first must not stop
            // the save, which only makes the file look live the longer.
            flock(fd, LOCK_EX | LOCK_NB);
            return fd;
        }
        if (errno != EEXIST) return -1;
    }
    return -1;
}

/// The process id in `name` when it is the name of a kept file that begins with `start` (the
/// prefix, the mark and the kind); 0 when it is not one.
pid_t side_file_pid(const char* name, const std::string& start) {
    if (std::strncmp(name, start.c_str(), start.size()) != 0) return 0;
    const char* p = name + start.size();
    pid_t pid = 0;
    int digits = 0;
    for (; *p >= '0' && *p <= '9' && digits < PID_DIGITS_MAX; ++p, ++digits) {
        pid = pid * 10 + (*p - '0');
    }
    if (digits == 0 || *p++ != '-') return 0;
    for (int i = 0; i < SUFFIX_DIGITS; ++i, ++p) {
        if (*p == '\0' || std::strchr(HEX, *p) == nullptr) return 0;
    }
    return *p == '\0' ? pid : 0;
}

/// Calls `act(folder, name, pid)` for each kept file of the kind, `folder` being a descriptor of
/// the folder, until it returns true.
template <class Act>
void for_each_side_file(const SideFiles& side, const char* kind, Act act) {
    DIR* dir = opendir(side.folder.empty() ? "." : side.folder.c_str());
    if (dir == nullptr) return;
    const std::string start = side.prefix + SIDE_MARK + kind;
    while (const dirent* entry = readdir(dir)) {
        const pid_t pid = side_file_pid(entry->d_name, start);
        if (pid > 0 && act(dirfd(dir), entry->d_name, pid)) break;
    }
    closedir(dir);
}

/// Opens a kept file to look at its lock, never following a link nor waiting for a FIFO; -1
/// when it is not a regular file or cannot be opened.
int open_side_file(int folder, const char* name, struct stat& status) {
    constexpr int FLAGS = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    int fd = openat(folder, name, O_RDONLY | FLAGS);
    if (fd < 0 && errno == EACCES) fd = openat(folder, name, O_WRONLY | FLAGS);
    if (fd < 0) return -1;
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        close(fd);
        return -1;
    }
    return fd;
}

/// Whether a live save holds the file: the lock it took lasts as long as its process.
bool held_by_live_save(int fd) {
    return flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
}

bool process_alive(pid_t pid) {
    return kill(pid, 0) == 0 || errno == EPERM;
}

/// Removes the temporaries that saves killed before their end left in the folder. One that a
/// live process may still write is left alone: its process is there, or it holds the lock (a
/// process of another pid namespace has other ids, and a new temporary is locked only just
/// after it is made).
void remove_left_temporaries(const SideFiles& side) {
    for_each_side_file(side, NEW_KIND, [](int folder, const char* name, pid_t pid) {
        if (process_alive(pid)) return false;
        struct stat status {};
        const int fd = open_side_file(folder, name, status);
        if (fd < 0) return false;
        if (!held_by_live_save(fd)) unlinkat(folder, name, 0);
        close(fd);
        return false;
    });
}

void remove_left_temporaries(const std::string& target) {
    remove_left_temporaries(beside(target));
    SideFiles state;
    if (in_state_folder(target, false, state)) remove_left_temporaries(state);
}

/// The path of a copy of old contents in the folder that is the user's own and that no live
/// save holds; empty when there is none.
std::string left_copy_in(const SideFiles& side) {
    std::string found;
    for_each_side_file(side, OLD_KIND, [&](int folder, const char* name, pid_t) {
        struct stat status {};
        const int fd = open_side_file(folder, name, status);
        if (fd < 0) return false;
        if (status.st_uid == geteuid() && !held_by_live_save(fd)) found = side.folder + name;
        close(fd);
        return !found.empty();
    });
    return found;
}

bool write_all_at(int fd, const char* bytes, std::size_t n, off_t offset) {
    while (n > 0) {
        const ssize_t put = pwrite(fd, bytes, n, offset);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        bytes += put;
        n -= static_cast<std::size_t>(put);
        offset += put;
    }
    return true;
}

/// Copies the whole of one file to the start of another through offsets, so that neither
/// file's position moves; the number of bytes copied, or -1.
long long copy_contents(int from, int to) {
    off64_t in = 0;
    off64_t out = 0;
    for (;;) {
        const ssize_t copied = copy_file_range(from, &in, to, &out, COPY_RANGE_MAX, 0);
        if (copied == 0) return in;
        if (copied > 0 || errno == EINTR) continue;
        // Files on different file systems, or a system without the call, take the long way.
        if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return -1;
        break;
    }
    char buffer[COPY_CHUNK];
    for (;;) {
        const ssize_t got = pread(from, buffer, sizeof buffer, in);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return got == 0 ? in : -1;
        if (!write_all_at(to, buffer, static_cast<std::size_t>(got), out)) return -1;
        in += got;
        out += got;
    }
}

/// Reads an attribute list or value into `into`, asking `ask(buffer, size)` as flistxattr
/// and fgetxattr are asked: its size first, which may grow before it is read.
template <class Ask>
bool read_attribute_data(std::string& into, Ask ask) {
    for (;;) {
        const ssize_t size = ask(nullptr, 0);
        if (size < 0) return false;
        into.resize(static_cast<std::size_t>(size));
        if (size == 0) return true;
        const ssize_t got = ask(into.data(), into.size());
        if (got >= 0) {
            into.resize(static_cast<std::size_t>(got));
            return true;
        }
        if (errno != ERANGE) return false;
    }
}

bool attribute_names(int fd, std::string& names) {
    return read_attribute_data(
        names, [fd](char* list, std::size_t size) { return flistxattr(fd, list, size); });
}

bool attribute_value(int fd, const char* name, std::string& value) {
    return read_attribute_data(value, [fd, name](char* bytes, std::size_t size) {
        return fgetxattr(fd, name, bytes, size);
    });
}

/// Whether `act(name)` holds for every name of a list that flistxattr gave; it is asked until
/// it does not.
template <class Act>
bool every_name(const std::string& names, Act act) {
    for (std::size_t at = 0; at < names.size(); at += std::strlen(names.c_str() + at) + 1) {
        if (!act(names.c_str() + at)) return false;
    }
    return true;
}

bool lists(const std::string& names, const char* name) {
    return !every_name(names,
                       [name](const char* listed) { return std::strcmp(listed, name) != 0; });
}

/// Gives the temporary the target's extended attributes, its access control list among them,
/// and takes off those the temporary got of its own, so that the replaced file keeps what it
/// was. False when one cannot be read, given or taken off: the target is written in place
/// then. A file without attributes costs one call.
bool copy_attributes(int from, int to) {
    std::string names;
    // A file system without attributes has none to lose.
    if (!attribute_names(from, names)) return errno == ENOTSUP;
    if (names.empty()) return true;
    std::string own;
    if (!attribute_names(to, own)) return false;
    const bool given = every_name(names, [from, to](const char* name) {
        std::string value;
        std::string present;
        if (!attribute_value(from, name, value)) return false;
        if (attribute_value(to, name, present) && present == value) return true;
        return fsetxattr(to, name, value.data(), value.size(), 0) == 0;
    });
    return given && every_name(own, [&names, to](const char* name) {
               return lists(names, name) || fremovexattr(to, name) == 0;
           });
}

/// Gives a new file the target's owner, group and permission bits. False when the owner or
/// the group cannot be kept: replacing the target would then hand it to someone else.
bool take_identity(int fd, const struct stat& target) {
    struct stat own {};
    if (fstat(fd, &own) != 0) return false;
    if ((own.st_uid != target.st_uid || own.st_gid != target.st_gid) &&
        fchown(fd, target.st_uid, target.st_gid) != 0) {
        return false;
    }
    // Changing the owner clears the set-user and set-group bits, so the bits come last.
    return fchmod(fd, target.st_mode & 07777) == 0;
}

/// Makes a rename in the directory last through a crash; a file system that cannot is let be.
void sync_directory(const std::string& path) {
    const std::string directory = directory_part(path);
    const int fd =
        ::open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

/// Opens the target for writing, and for reading too where that is allowed: writing it in
/// place needs a copy of its old contents.
int open_target(const std::string& target) {
    const int fd = ::open(target.c_str(), O_RDWR | O_CLOEXEC);
    if (fd >= 0 || errno != EACCES) return fd;
    return ::open(target.c_str(), O_WRONLY | O_CLOEXEC);
}

}  // namespace

SafeSave::SafeSave(SafeSave&& other) noexcept
    : SaveState(std::exchange(static_cast<SaveState&>(other), SaveState{})) {}

SafeSave& SafeSave::operator=(SafeSave&& other) noexcept {
    if (this != &other) {
        if (holds_files()) abandon();
        static_cast<SaveState&>(*this) = std::exchange(static_cast<SaveState&>(other), SaveState{});
    }
    return *this;
}

SafeSave::~SafeSave() {
    if (holds_files()) abandon();
}

bool SafeSave::holds_files() const {
    return fd_ >= 0 || target_fd_ >= 0 || copy_fd_ >= 0;
}

SafeSave::Opened SafeSave::open(const char* name, long long size) {
    *this = SafeSave{};
    // An empty name is no file, and must not become the name of a temporary in the current
    // directory.
    if (name[0] == '\0' || !follow_links(host_path(name).c_str(), target_)) return NOT_OPENED;
    struct stat status {};
    if (stat(target_.c_str(), &status) != 0) {
        if (errno != ENOENT) return NOT_OPENED;
        remove_left_temporaries(target_);
        // A new file without a temporary is written in place, and goes again if the save fails;
        // it has no old text to keep.
        if (!open_temporary(nullptr)) {
            fd_ = ::open(target_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd_ < 0) return NOT_OPENED;
            created_ = true;
            way_ = IN_PLACE;
            reserve(size);
            return OPENED;
        }
    } else if (S_ISDIR(status.st_mode)) {
        return IS_DIRECTORY;
    } else if (!S_ISREG(status.st_mode)) {
        // A device or a pipe can only be written, never replaced. A pipe that no one reads
        // refuses at once instead of hanging the editor.
        fd_ = ::open(target_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd_ < 0) return NOT_OPENED;
        fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
        return OPENED;
    } else {
        // Whether the target may be written is asked of the target itself: a writable
        // directory must not let a save replace a file the user may not write.
        target_fd_ = open_target(target_);
        if (target_fd_ < 0 || fstat(target_fd_, &status) != 0) {
            abandon();
            return NOT_OPENED;
        }
        remove_left_temporaries(target_);
        // Other names of the file must see the new text too.
        if (status.st_nlink != 1 || !open_temporary(&status)) {
            fd_ = target_fd_;
            target_fd_ = -1;
            if (!prepare_in_place(size)) {
                abandon();
                return NO_COPY;
            }
            return OPENED;
        }
    }
    reserve(size);
    return OPENED;
}

/// `target` is the status of the target, open as target_fd_; nullptr when there is none.
bool SafeSave::open_temporary(const struct stat* target) {
    const mode_t mode = target != nullptr ? (target->st_mode & 0777) : 0666;
    std::string name;
    std::string suffix;
    const int fd = create_side_file(beside(target_), NEW_KIND, mode, name, suffix);
    if (fd < 0) return false;
    if (target != nullptr && !(take_identity(fd, *target) && copy_attributes(target_fd_, fd))) {
        close(fd);
        unlink(name.c_str());
        return false;
    }
    fd_ = fd;
    temporary_ = name;
    way_ = TEMPORARY;
    return true;
}

/// Makes the target, open as fd_, ready to be written in place: room for `size` bytes is
/// reserved and its old contents are copied aside. False, copy_refused_ set, when they cannot
/// be.
bool SafeSave::prepare_in_place(long long size) {
    way_ = IN_PLACE;
    struct stat status {};
    if (fstat(fd_, &status) == 0) {
        old_size_ = status.st_size;
        reserve(size);
        if (keep_old_text()) return true;
    }
    copy_refused_ = true;
    return false;
}

void SafeSave::reserve(long long size) {
    if (size <= 0 || way_ == STREAM) return;
    if (fallocate(fd_, FALLOC_FL_KEEP_SIZE, 0, size) == 0) return;
    // A file system that cannot reserve leaves it to the writes to find out.
    if (errno != ENOSPC && errno != EDQUOT && errno != EFBIG) return;
    has_room_ = false;
    // A failed reservation may keep part of the room past the end; truncating to the length
    // the file has gives it back without touching a byte.
    if (way_ == IN_PLACE) ftruncate(fd_, old_size_);
}

/// Before the target is written in place its old contents go beside it, or to the state folder
/// when its folder cannot take them, so that a process that dies in mid-write loses nothing.
bool SafeSave::keep_old_text() {
    // Nothing of an empty file can be lost, and without room nothing will be written.
    if (old_size_ == 0 || !has_room_) return true;
    if (copy_old_text_to(beside(target_))) return true;
    SideFiles state;
    return in_state_folder(target_, true, state) && copy_old_text_to(state);
}

/// The copy is written under a temporary's name and takes its own name only once it is on the
/// disk: a copy under that name is always whole. It stays locked until the save ends.
bool SafeSave::copy_old_text_to(const SideFiles& side) {
    std::string made;
    std::string suffix;
    const int fd = create_side_file(side, NEW_KIND, 0600, made, suffix);
    if (fd < 0) return false;
    const std::string copy = side_name(side, OLD_KIND, suffix);
    const long long copied = copy_contents(fd_, fd);
    if (copied >= 0 && fsync(fd) == 0 && rename(made.c_str(), copy.c_str()) == 0) {
        sync_directory(copy);
        old_size_ = copied;
        copy_fd_ = fd;
        copy_ = copy;
        return true;
    }
    close(fd);
    unlink(made.c_str());
    return false;
}

/// Puts the `length` bytes written on the disk. In place the old text may run past the new
/// end, and reserved room past the end of either file is given back.
bool SafeSave::settle(long long length) {
    return ftruncate(fd_, length) == 0 && fsync(fd_) == 0 && fstat(fd_, &committed_) == 0;
}

bool SafeSave::commit(long long length) {
    bool done = way_ == STREAM || settle(length);
    if (way_ != IN_PLACE) {
        done = close(fd_) == 0 && done;
        fd_ = -1;
    }
    if (done && way_ == TEMPORARY) done = replace_target(length);
    if (!done) {
        abandon();
        return false;
    }
    release();
    return true;
}

/// Puts the temporary in the target's place. Where the rename is refused (a target mounted over
/// a file, a file system that will not replace it) the new text is written in place instead.
bool SafeSave::replace_target(long long length) {
    if (rename(temporary_.c_str(), target_.c_str()) == 0) {
        sync_directory(target_);
        return true;
    }
    if (target_fd_ < 0) return false;
    const int from = ::open(temporary_.c_str(), O_RDONLY | O_CLOEXEC);
    unlink(temporary_.c_str());
    fd_ = target_fd_;
    target_fd_ = -1;
    const bool done = from >= 0 && prepare_in_place(length) && has_room_ &&
                      copy_contents(from, fd_) == length && settle(length);
    if (from >= 0) close(from);
    return done;
}

void SafeSave::abandon() {
    if (way_ == IN_PLACE && !created_) put_back_old_text();
    if (fd_ >= 0) close(fd_);
    if (target_fd_ >= 0) close(target_fd_);
    fd_ = target_fd_ = -1;
    if (way_ == TEMPORARY) unlink(temporary_.c_str());
    if (created_) unlink(target_.c_str());
}

/// After a failed write in place the target gets its old text back: from the copy, or, without
/// one (the file was empty, or nothing was written for want of room), by cutting it to its old
/// length, which gives back reserved room too. When even that fails the copy stays, for the
/// user.
void SafeSave::put_back_old_text() {
    if (copy_fd_ < 0) {
        ftruncate(fd_, old_size_);
        return;
    }
    const long long length = copy_contents(copy_fd_, fd_);
    if (length >= 0 && ftruncate(fd_, length) == 0 && fsync(fd_) == 0) {
        unlink(copy_.c_str());
    } else {
        left_copy_ = copy_;
    }
    close(copy_fd_);
    copy_fd_ = -1;
}

/// After a commit: the files close, and the copy of the old text, no longer needed, goes. The
/// closing of a target written in place cannot fail the save: its text is on the disk already.
void SafeSave::release() {
    if (fd_ >= 0) close(fd_);
    if (target_fd_ >= 0) close(target_fd_);
    fd_ = target_fd_ = -1;
    if (copy_fd_ < 0) return;
    // The name goes first, so that no one finds it unlocked.
    unlink(copy_.c_str());
    close(copy_fd_);
    copy_fd_ = -1;
}

std::string interrupted_save_copy(const char* name) {
    std::string target;
    if (name[0] == '\0' || !follow_links(host_path(name).c_str(), target)) return {};
    std::string found = left_copy_in(beside(target));
    SideFiles state;
    if (found.empty() && in_state_folder(target, false, state)) found = left_copy_in(state);
    return found;
}

}  // namespace pelmo
