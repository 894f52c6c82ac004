#include "files/file_io.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "display/long_work.hpp"
#include "display/message.hpp"
#include "host/host_path.hpp"
#include "host/safe_save.hpp"
#include "text/line.hpp"
#include "text/line_arena.hpp"
#include "text/session_state.hpp"

namespace pelmo {

namespace {

constexpr unsigned char LF = '\n';
constexpr unsigned char CR = '\r';
// Large enough that reading a big file costs a few hundred system calls, small enough to stay
// in the cache while its lines are copied out.
constexpr std::size_t IO_BUFFER_SIZE = std::size_t{128} * 1024;
// The read-ahead holds a whole line with its line end; a longer line could not be stored.
constexpr std::size_t READ_AHEAD_MAX = std::size_t{LINE_CAPACITY_MAX} + 2;
// A file that has to be written in place is not touched without a copy of its old text.
constexpr char NO_COPY_MESSAGE[] = "Cannot write a copy of the old file; not saved";

enum FileMode { NO_FILE, READING, WRITING };

/// The one open file. Reading: bytes `pos` to `end` of the read-ahead are data not yet
/// delivered, and up to `scanned` they hold no LF. Writing: the first `end` bytes of the buffer
/// wait to be written.
struct OpenFile {
    int fd = -1;
    FileMode mode = NO_FILE;
    std::size_t pos = 0;
    std::size_t scanned = 0;
    std::size_t end = 0;
    bool data_ended = false;  // end of file, or a failure: nothing more is read
    bool failed = false;      // a read or write failed since the file was opened
    bool reported = false;    // the failure has been reported
    bool line_end_seen = false;
    long long size = 0;     // reading: the file's size when it was opened
    long long read = 0;     // bytes read from the file
    long long written = 0;  // bytes that have reached the file
    LongWork* work = nullptr;
    FileFormat format;
    FileStamp stamp;  // reading: the file as it was opened
    WrittenForm form{FileFormat{}};
    SafeSave save;  // how a written file takes the target's place
};

/// The descriptor a LentDescriptor holds for the next reading of `name`; -1 when none is lent.
struct Lent {
    std::string name;
    int fd = -1;
};
Lent lent;

unsigned char usual_buffer[IO_BUFFER_SIZE];

struct FileIo {
    OpenFile file;
    FileStamp written_stamp;  // of the file written last
    /// The buffer of the open file. A line longer than the usual buffer gets one of its own, as
    /// long as the line, until the file is closed.
    std::unique_ptr<unsigned char[]> long_buffer;
    unsigned char* buffer = usual_buffer;
    std::size_t capacity = IO_BUFFER_SIZE;
};

SessionState<FileIo> io;

void release_long_buffer() {
    io->long_buffer.reset();
    io->buffer = usual_buffer;
    io->capacity = IO_BUFFER_SIZE;
}

void begin(int fd, FileMode mode) {
    io->file = OpenFile{};
    io->file.fd = fd;
    io->file.mode = mode;
}

FileStamp stamp_of(const struct stat& status) {
    return {FileStamp::PRESENT, status.st_dev, status.st_ino, status.st_size,
            status.st_mtim.tv_sec * 1'000'000'000LL + status.st_mtim.tv_nsec};
}

/// Doubles the read-ahead for a line that does not fit; false, with the message written, when
/// there is no memory for it or the line is longer than a line may be.
bool grow_read_ahead() {
    const std::size_t capacity = std::min(io->capacity * 2, READ_AHEAD_MAX);
    std::unique_ptr<unsigned char[]> grown;
    if (capacity > io->capacity) grown.reset(new (std::nothrow) unsigned char[capacity]);
    if (grown == nullptr) {
        report_out_of_memory();
        return false;
    }
    std::memcpy(grown.get(), io->buffer + io->file.pos, io->file.end - io->file.pos);
    io->long_buffer = std::move(grown);
    io->buffer = io->long_buffer.get();
    io->capacity = capacity;
    return true;
}

/// Reads more data after what is not yet delivered, which moves to the front first; false when
/// nothing more came.
bool read_more() {
    if (io->file.data_ended) return false;
    if (io->file.pos > 0) {
        std::memmove(io->buffer, io->buffer + io->file.pos, io->file.end - io->file.pos);
        io->file.end -= io->file.pos;
        io->file.scanned -= io->file.pos;
        io->file.pos = 0;
    }
    if (io->file.end == io->capacity && !grow_read_ahead()) {
        io->file.failed = io->file.reported = io->file.data_ended = true;
        return false;
    }
    for (;;) {
        // However long the line, a read is of the usual size, so that progress shows.
        const std::size_t room = std::min(io->capacity - io->file.end, IO_BUFFER_SIZE);
        const ssize_t got = read(io->file.fd, io->buffer + io->file.end, room);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            io->file.failed = got < 0;
            io->file.data_ended = true;
            return false;
        }
        io->file.end += static_cast<std::size_t>(got);
        io->file.read += got;
        if (io->file.work != nullptr && !io->file.work->go_on(io->file.read)) {
            io->file.failed = io->file.reported = io->file.data_ended = true;
        }
        return true;
    }
}

/// Hands out the `length` bytes at `start`, which an LF follows, and learns the layout from
/// their line end.
void deliver_line(const unsigned char* start, std::size_t length, ReadLine& line) {
    const bool cr = length > 0 && start[length - 1] == CR;
    line.earlier_crs_are_text = io->file.format.crlf_line_ends && !cr;
    if (!io->file.line_end_seen) {
        io->file.line_end_seen = true;
        io->file.format.crlf_line_ends = cr;
    } else if (!cr) {
        io->file.format.crlf_line_ends = false;
    }
    line.text = start;
    line.dropped_cr = cr && io->file.format.crlf_line_ends;
    line.length = static_cast<int>(length) - (line.dropped_cr ? 1 : 0);
}

/// The data have ended: what is left is a last line without a line end, after the end mark is
/// taken off it, or a read error.
int end_of_data(ReadLine& line) {
    if (!io->file.failed && io->file.end > io->file.pos &&
        io->buffer[io->file.end - 1] == END_MARK) {
        io->file.format.end_mark = true;
        --io->file.end;
    }
    if (io->file.end > io->file.pos) {
        line.text = io->buffer + io->file.pos;
        line.length = static_cast<int>(io->file.end - io->file.pos);
        line.dropped_cr = false;
        line.earlier_crs_are_text = false;
        io->file.format.last_line_ended = false;
        io->file.pos = io->file.scanned = io->file.end;
        return FILE_OK;
    }
    if (io->file.failed) {
        if (!io->file.reported) write_message("File read error");
        io->file.reported = true;
        return FILE_ERROR;
    }
    return FILE_END;
}

/// Once a write has failed nothing more is written: the file is already wrong, and the error
/// state is what the writer reports.
void flush_output() {
    std::size_t done = 0;
    while (done < io->file.end && !io->file.failed) {
        const ssize_t put = write(io->file.fd, io->buffer + done, io->file.end - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            io->file.failed = true;
        } else {
            done += static_cast<std::size_t>(put);
        }
    }
    io->file.written += static_cast<long long>(done);
    io->file.end = 0;
}

void put_bytes(const unsigned char* bytes, std::size_t n) {
    while (n > 0 && !io->file.failed) {
        if (io->file.end == io->capacity) flush_output();
        const std::size_t room = std::min(n, io->capacity - io->file.end);
        std::memcpy(io->buffer + io->file.end, bytes, room);
        io->file.end += room;
        bytes += room;
        n -= room;
    }
}

void put_bytes(std::string_view bytes) {
    put_bytes(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

/// The descriptor lent for reading `name`, which the file layer now holds; -1 when none is.
int take_lent_descriptor(const char* name) {
    if (lent.name != name) return -1;
    return std::exchange(lent.fd, -1);
}

}  // namespace

LentDescriptor::LentDescriptor(const char* name, int fd) {
    lent = Lent{name, fd};
}

LentDescriptor::~LentDescriptor() {
    if (lent.fd >= 0) close(lent.fd);
    lent = Lent{};
}

int file_open_read(const char* name) {
    int fd = take_lent_descriptor(name);
    // Without O_NONBLOCK opening a FIFO waits for a writer; the open is refused below anyway.
    if (fd < 0) fd = open(host_path(name).c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR) return FILE_NOT_FOUND;
        // The file is there: calling it new would invite the user to overwrite it.
        write_message("Cannot open file for reading");
        return FILE_ERROR;
    }
    struct stat status {};
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        close(fd);
        // A FIFO, a device or a socket may never end, or never start.
        write_message(S_ISDIR(status.st_mode) ? "Cannot read a directory" : "[Not a regular file]");
        return FILE_ERROR;
    }
    posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    begin(fd, READING);
    io->file.size = status.st_size;
    io->file.stamp = stamp_of(status);
    return FILE_OK;
}

long long file_read_size() {
    return io->file.mode == READING ? io->file.size : 0;
}

FileStamp file_read_stamp() {
    return io->file.stamp;
}

int file_read_line(ReadLine& line) {
    do {
        const void* lf =
            std::memchr(io->buffer + io->file.scanned, LF, io->file.end - io->file.scanned);
        if (lf != nullptr) {
            const unsigned char* start = io->buffer + io->file.pos;
            const auto* line_end = static_cast<const unsigned char*>(lf);
            deliver_line(start, static_cast<std::size_t>(line_end - start), line);
            io->file.pos = io->file.scanned = static_cast<std::size_t>(line_end + 1 - io->buffer);
            return FILE_OK;
        }
        io->file.scanned = io->file.end;
    } while (read_more());
    return end_of_data(line);
}

void file_watch_reading(LongWork* work) {
    io->file.work = work;
}

FileFormat file_read_format() {
    return io->file.format;
}

int file_open_write(const char* name, const FileFormat& format, long long size) {
    SafeSave save;
    const SafeSave::Opened opened = save.open(name, size);
    if (opened == SafeSave::IS_DIRECTORY) {
        write_message("Cannot write a directory");
        return FILE_ERROR;
    }
    if (opened == SafeSave::NO_COPY) {
        write_message(NO_COPY_MESSAGE);
        return FILE_ERROR;
    }
    if (opened != SafeSave::OPENED) {
        write_message("Cannot open file for writing");
        return FILE_ERROR;
    }
    begin(save.fd(), WRITING);
    // Without room nothing is written, and the failure is found where a full disk shows it.
    io->file.failed = !save.has_room();
    io->file.save = std::move(save);
    io->file.form = WrittenForm(format);
    return FILE_OK;
}

int file_write_line(const unsigned char* text, int n) {
    put_bytes(io->file.form.before_line());
    put_bytes(text, static_cast<std::size_t>(n));
    if (io->file.failed) {
        write_message("Write I/O error");
        io->file.reported = true;
        return FILE_ERROR;
    }
    return FILE_OK;
}

int file_close() {
    if (io->file.mode == NO_FILE) return FILE_OK;
    bool closed = true;
    if (io->file.mode == WRITING) {
        io->written_stamp = FileStamp{};
        put_bytes(io->file.form.file_end());
        flush_output();
        if (io->file.failed) {
            io->file.save.abandon();
            closed = false;
        } else {
            closed = io->file.save.commit(io->file.written);
            const struct stat* status = io->file.save.committed();
            if (closed && status != nullptr) io->written_stamp = stamp_of(*status);
        }
    } else {
        closed = close(io->file.fd) == 0;
        release_long_buffer();
    }
    // A failure the writer has reported already is not reported again as a closing error.
    const bool reported = io->file.reported;
    const SafeSave save = std::move(io->file.save);
    io->file = OpenFile{};
    if (closed) return FILE_OK;
    if (!save.left_copy().empty()) {
        write_message("Save failed; the old text is in %s", save.left_copy().c_str());
    } else if (save.copy_refused()) {
        write_message(NO_COPY_MESSAGE);
    } else if (!reported) {
        write_message("Error closing file");
    }
    return FILE_ERROR;
}

FileStamp file_written_stamp() {
    return io->written_stamp;
}

void file_discard() {
    if (io->file.mode == WRITING) io->file.save.abandon();
    if (io->file.mode == READING) {
        close(io->file.fd);
        release_long_buffer();
    }
    io->file = OpenFile{};
}

FileStamp file_stamp(const char* name) {
    struct stat status {};
    if (stat(host_path(name).c_str(), &status) == 0) return stamp_of(status);
    if (errno == ENOENT || errno == ENOTDIR) return {FileStamp::ABSENT};
    return {};
}

}  // namespace pelmo
