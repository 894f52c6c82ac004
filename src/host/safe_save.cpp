#include "host/safe_save.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>

#include "host/host_path.hpp"

namespace pelmo {

namespace {

// The kernel's own limit on the links it follows for one name.
constexpr int MAX_LINK_HOPS = 40;
// A temporary's name is the target's with a prefix and a suffix; the target's part is cut so
// that the whole stays within the 255 bytes a file name may have.
constexpr std::size_t TEMPORARY_BASE_MAX = 200;
constexpr int TEMPORARY_ATTEMPTS = 100;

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
        path = text.front() == '/' ? text : directory_part(path) + text;
    }
    errno = ELOOP;
    return false;
}

/// A name beside the target that no one is likely to use; creating it exclusively settles it.
std::string temporary_name(const std::string& target) {
    static unsigned counter = 0;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const unsigned long mix = static_cast<unsigned long>(now.tv_nsec) ^
                              (static_cast<unsigned long>(getpid()) << 20) ^
                              ++counter * 2654435761u;
    static constexpr char HEX[] = "0123456789abcdef";
    std::string suffix;
    for (int i = 0; i < 8; ++i) suffix += HEX[(mix >> (4 * i)) & 0xF];
    const std::string directory = directory_part(target);
    return directory + "." + target.substr(directory.size(), TEMPORARY_BASE_MAX) + ".pelmo-" +
           suffix;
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
void sync_directory(const std::string& target) {
    const std::string directory = directory_part(target);
    const int fd =
        ::open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

}  // namespace

SafeSave::Opened SafeSave::open(const char* name, long long size) {
    *this = SafeSave{};
    // An empty name is no file, and must not become the name of a temporary in the current
    // directory.
    if (name[0] == '\0' || !follow_links(host_path(name).c_str(), target_)) return NOT_OPENED;
    struct stat status {};
    if (stat(target_.c_str(), &status) != 0) {
        if (errno != ENOENT) return NOT_OPENED;
        if (!open_temporary(nullptr, -1)) {
            fd_ = ::open(target_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd_ < 0) return NOT_OPENED;
            way_ = IN_PLACE;
            created_ = true;
        }
    } else if (S_ISDIR(status.st_mode)) {
        return IS_DIRECTORY;
    } else if (!S_ISREG(status.st_mode)) {
        // A device or a pipe can only be written, never replaced. A pipe that no one reads
        // refuses at once instead of hanging the editor.
        fd_ = ::open(target_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd_ < 0) return NOT_OPENED;
        fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
        way_ = STREAM;
    } else {
        // Whether the target may be written is asked of the target itself: a writable
        // directory must not let a save replace a file the user may not write.
        const int target_fd = ::open(target_.c_str(), O_WRONLY | O_CLOEXEC);
        if (target_fd < 0) return NOT_OPENED;
        old_size_ = status.st_size;
        if (status.st_nlink == 1 && open_temporary(&status, target_fd)) {
            close(target_fd);
        } else {
            // Other names of the file must see the new text too.
            fd_ = target_fd;
            way_ = IN_PLACE;
        }
    }
    reserve(size);
    return OPENED;
}

/// `target` is the status of the target, open as `target_fd`; nullptr when there is none.
bool SafeSave::open_temporary(const struct stat* target, int target_fd) {
    const mode_t mode = target != nullptr ? (target->st_mode & 0777) : 0666;
    for (int attempt = 0; attempt < TEMPORARY_ATTEMPTS; ++attempt) {
        const std::string name = temporary_name(target_);
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return false;
        }
        if (target != nullptr && !(take_identity(fd, *target) && copy_attributes(target_fd, fd))) {
            close(fd);
            unlink(name.c_str());
            return false;
        }
        fd_ = fd;
        temporary_ = name;
        way_ = TEMPORARY;
        return true;
    }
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

bool SafeSave::commit(long long length) {
    bool done = true;
    // In place the old text may run past the new end, and reserved room past the end of
    // either file is given back.
    if (way_ != STREAM) {
        done = ftruncate(fd_, length) == 0 && fsync(fd_) == 0 && fstat(fd_, &committed_) == 0;
    }
    done = close(fd_) == 0 && done;
    fd_ = -1;
    if (done && way_ == TEMPORARY) done = rename(temporary_.c_str(), target_.c_str()) == 0;
    if (!done) {
        abandon();
        return false;
    }
    if (way_ == TEMPORARY) sync_directory(target_);
    return true;
}

void SafeSave::abandon() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    if (way_ == TEMPORARY) unlink(temporary_.c_str());
    if (created_) unlink(target_.c_str());
}

}  // namespace pelmo
