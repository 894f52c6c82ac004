#include "host/journal_file.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <utility>

#include "host/state_folder.hpp"

namespace pelmo {

namespace {

constexpr char KEY_FILE[] = "journal.key";
constexpr char JOURNAL_END[] = ".journal";
constexpr char KEPT_END[] = ".kept";
constexpr std::size_t KEY_SIZE = 16;
constexpr char HEX[] = "0123456789abcdef";
// The room a journal takes ahead of its records, mapped into memory: what an update adds is
// copied there with no system call. A bigger block than half of it is written instead.
constexpr std::size_t ROOM_SIZE = std::size_t{256} << 10;

std::uint64_t append_count = 0;

// The key read last, and the folder it is of: tests move the folder between sessions.
struct KeyCache {
    std::string folder;
    unsigned char key[KEY_SIZE] = {};
};
KeyCache key_cache;

std::uint64_t rotate(std::uint64_t x, int bits) {
    return (x << bits) | (x >> (64 - bits));
}

std::uint64_t load_64(const unsigned char* p) {
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i) value = (value << 8) | p[i];
    return value;
}

struct SipState {
    std::uint64_t v0, v1, v2, v3;
    void round() {
        v0 += v1;
        v1 = rotate(v1, 13) ^ v0;
        v0 = rotate(v0, 32);
        v2 += v3;
        v3 = rotate(v3, 16) ^ v2;
        v0 += v3;
        v3 = rotate(v3, 21) ^ v0;
        v2 += v1;
        v1 = rotate(v1, 17) ^ v2;
        v2 = rotate(v2, 32);
    }
    void take(std::uint64_t m) {
        v3 ^= m;
        round();
        round();
        v0 ^= m;
    }
};

std::string hex_64(std::uint64_t value) {
    std::string digits(16, '0');
    for (int i = 15; i >= 0; --i, value >>= 4)
        digits[static_cast<std::size_t>(i)] = HEX[value & 0xF];
    return digits;
}

/// Reads the key of the file `name`, which must be the user's own regular file of KEY_SIZE
/// bytes. False, errno set, when it is not there or is no such file.
bool read_key_file(const std::string& name, unsigned char (&key)[KEY_SIZE]) {
    const int fd = open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat status {};
    const bool usable = fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
                        status.st_uid == geteuid() &&
                        read(fd, key, KEY_SIZE) == static_cast<ssize_t>(KEY_SIZE);
    close(fd);
    if (!usable) errno = EINVAL;
    return usable;
}

/// Makes a new key file `name`: written whole under a name of its own, then linked in, so that
/// an editor starting at the same moment reads either no key or the whole of one.
bool make_key_file(const std::string& name) {
    unsigned char key[KEY_SIZE];
    if (getrandom(key, sizeof key, 0) != static_cast<ssize_t>(sizeof key)) return false;
    const std::string draft = name + "." + std::to_string(getpid());
    const int fd = open(draft.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const bool written =
        write(fd, key, sizeof key) == static_cast<ssize_t>(sizeof key) && fsync(fd) == 0;
    close(fd);
    const bool linked = written && (link(draft.c_str(), name.c_str()) == 0 || errno == EEXIST);
    const int saved_errno = errno;
    unlink(draft.c_str());
    errno = saved_errno;
    return linked;
}

/// The user's key for journal names, kept in `folder`; made when missing.
bool journal_key(const std::string& folder, unsigned char (&key)[KEY_SIZE]) {
    if (key_cache.folder != folder) {
        const std::string name = folder + KEY_FILE;
        if (!read_key_file(name, key_cache.key)) {
            if (errno != ENOENT || !make_key_file(name) || !read_key_file(name, key_cache.key)) {
                return false;
            }
        }
        key_cache.folder = folder;
    }
    std::memcpy(key, key_cache.key, KEY_SIZE);
    return true;
}

}  // namespace

std::uint64_t siphash_2_4(const unsigned char (&key)[16], const void* data, std::size_t size) {
    const std::uint64_t k0 = load_64(key);
    const std::uint64_t k1 = load_64(key + 8);
    SipState s{k0 ^ 0x736f6d6570736575u, k1 ^ 0x646f72616e646f6du, k0 ^ 0x6c7967656e657261u,
               k1 ^ 0x7465646279746573u};
    const auto* bytes = static_cast<const unsigned char*>(data);
    const std::size_t whole = size - size % 8;
    for (std::size_t i = 0; i < whole; i += 8) s.take(load_64(bytes + i));
    std::uint64_t last = static_cast<std::uint64_t>(size & 0xFF) << 56;
    for (std::size_t i = whole; i < size; ++i) {
        last |= static_cast<std::uint64_t>(bytes[i]) << (8 * (i - whole));
    }
    s.take(last);
    s.v2 ^= 0xFF;
    for (int i = 0; i < 4; ++i) s.round();
    return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

std::string journal_path(const std::string& file_path, const char* buffer_name) {
    errno = 0;
    const std::string folder = make_state_folder();
    if (folder.empty()) {
        if (errno == 0) errno = ENOENT;  // neither variable names a folder
        return {};
    }
    unsigned char key[KEY_SIZE];
    if (!journal_key(folder, key)) return {};
    if (!file_path.empty()) {
        return folder + hex_64(siphash_2_4(key, file_path.data(), file_path.size())) + JOURNAL_END;
    }
    // Apart from every file's: a path always begins with '/', and this never does.
    const std::string name = std::string("buffer ") + buffer_name;
    return folder + hex_64(siphash_2_4(key, name.data(), name.size())) + "-" +
           std::to_string(getpid()) + JOURNAL_END;
}

bool JournalFile::create(const std::string& path) {
    close_file();
    // Read and write: its pages are mapped to be written.
    constexpr int FLAGS = O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    fd_ = open(path.c_str(), FLAGS, 0600);
    if (fd_ < 0) return false;
    // Nobody else can have it yet: the lock is taken at once, and says the editor is alive.
    flock(fd_, LOCK_EX | LOCK_NB);
    path_ = path;
    end_ = 0;
    return true;
}

JournalFile::Left JournalFile::open_left(const std::string& path, std::string& data,
                                         long long& modified) {
    constexpr int FLAGS = O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    const int fd = open(path.c_str(), FLAGS);
    if (fd < 0) return errno == ENOENT ? Left::ABSENT : Left::REFUSED;
    struct stat status {};
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != getuid() ||
        (status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        close(fd);
        return Left::REFUSED;
    }
    data.clear();
    char block[65536];
    ssize_t count = 0;
    while ((count = pread(fd, block, sizeof block, static_cast<off_t>(data.size()))) != 0) {
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) {
            close(fd);
            return Left::REFUSED;
        }
        data.append(block, static_cast<std::size_t>(count));
    }
    modified = status.st_mtim.tv_sec;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return Left::IN_USE;
    }
    close_file();
    fd_ = fd;
    path_ = path;
    end_ = data.size();
    return Left::OPENED;
}

bool JournalFile::cut(std::size_t size) {
    unmap();
    if (ftruncate(fd_, static_cast<off_t>(size)) != 0) return false;
    end_ = size;
    return true;
}

void JournalFile::take(JournalFile& other) {
    close_file();
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
    other.path_.clear();
    end_ = other.end_;
    room_ = std::exchange(other.room_, nullptr);
    room_at_ = other.room_at_;
}

bool JournalFile::append(std::string_view bytes) {
    ++append_count;
    if (bytes.size() > ROOM_SIZE / 2) return write_at_end(bytes);
    if (room_ == nullptr || end_ + bytes.size() > room_at_ + ROOM_SIZE) {
        if (!map_room_at_end()) return false;
    }
    std::memcpy(room_ + (end_ - room_at_), bytes.data(), bytes.size());
    end_ += bytes.size();
    return true;
}

bool JournalFile::write_at_end(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t count = pwrite(fd_, bytes.data(), bytes.size(), static_cast<off_t>(end_));
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) {
            if (count == 0) errno = ENOSPC;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(count));
        end_ += static_cast<std::size_t>(count);
    }
    return true;
}

/// Maps ROOM_SIZE bytes of the file from the page where the next record goes, the disk blocks
/// under them allocated first: a store into a page the disk has no room for would end the
/// editor, where a failed allocation only turns the journal off.
bool JournalFile::map_room_at_end() {
    unmap();
    static const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::size_t at = end_ - end_ % page;
    const int error = posix_fallocate(fd_, static_cast<off_t>(at), ROOM_SIZE);
    if (error != 0) {
        errno = error;
        return false;
    }
    void* room =
        mmap(nullptr, ROOM_SIZE, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, static_cast<off_t>(at));
    if (room == MAP_FAILED) return false;
    room_ = static_cast<unsigned char*>(room);
    room_at_ = at;
    return true;
}

void JournalFile::unmap() {
    if (room_ != nullptr) munmap(room_, ROOM_SIZE);
    room_ = nullptr;
}

bool JournalFile::sync() {
    // The mapped pages are the file's: syncing the file writes them.
    return fdatasync(fd_) == 0;
}

void JournalFile::close_file() {
    unmap();
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
}

void JournalFile::remove() {
    if (fd_ < 0) return;
    unlink(path_.c_str());
    close_file();
}

std::vector<std::string> journal_files() {
    std::vector<std::string> found;
    const std::string folder = state_folder();
    DIR* dir = folder.empty() ? nullptr : opendir(folder.c_str());
    if (dir == nullptr) return found;
    while (const dirent* entry = readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name.ends_with(JOURNAL_END) || name.ends_with(KEPT_END)) {
            found.push_back(folder + entry->d_name);
        }
    }
    closedir(dir);
    return found;
}

std::string set_journal_aside(const std::string& path) {
    std::string stem = path;
    if (stem.ends_with(JOURNAL_END)) stem.resize(stem.size() - std::strlen(JOURNAL_END));
    const time_t now = std::time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    char when[32];
    std::strftime(when, sizeof when, ".%Y%m%d-%H%M%S", &local);
    stem += when;
    // Another set aside in the same second keeps its name: this one takes a number.
    for (int n = 0; n < 100; ++n) {
        std::string kept = stem + (n == 0 ? "" : "-" + std::to_string(n)) + KEPT_END;
        if (renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, kept.c_str(), RENAME_NOREPLACE) == 0) {
            return kept;
        }
        if (errno != EEXIST) break;
    }
    return {};
}

std::uint64_t journal_append_count() {
    return append_count;
}

}  // namespace pelmo
