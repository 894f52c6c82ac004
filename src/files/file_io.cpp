#include "files/file_io.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "display/message.hpp"
#include "host/host_path.hpp"
#include "host/safe_save.hpp"

namespace pelmo {

namespace {

constexpr unsigned char LF = '\n';
constexpr unsigned char CR = '\r';
// Large enough that reading a big file costs a few hundred system calls, small enough to stay
// in the cache while its lines are copied out.
constexpr int IO_BUFFER_SIZE = 128 * 1024;

enum FileMode { NO_FILE, READING, WRITING };

/// The one open file. Reading: bytes `pos` to `end` of the buffer are data not yet delivered.
/// Writing: the first `end` bytes of the buffer wait to be written.
struct OpenFile {
    int fd = -1;
    FileMode mode = NO_FILE;
    int pos = 0;
    int end = 0;
    int next_cr = -1;  // reading: the first CR at or after `pos`, or `end`; below `pos`: unknown
    bool data_ended = false;  // end of file or a ^Z seen: nothing more is read
    bool failed = false;      // a read or write failed since the file was opened
    bool reported = false;    // the write failure has been reported
    long long size = 0;       // reading: the file's size when it was opened
    long long written = 0;    // bytes that have reached the file
    SafeSave save;            // how a written file takes the target's place
};

OpenFile file;
unsigned char io_buffer[IO_BUFFER_SIZE];

void begin(int fd, FileMode mode) {
    file = OpenFile{};
    file.fd = fd;
    file.mode = mode;
}

/// Fills the buffer with the next data; false when the data has ended or a read failed.
bool refill() {
    file.pos = 0;
    file.end = 0;
    file.next_cr = -1;
    while (!file.data_ended) {
        const ssize_t got = read(file.fd, io_buffer, IO_BUFFER_SIZE);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            file.failed = got < 0;
            file.data_ended = true;
            break;
        }
        file.end = static_cast<int>(got);
        // Nothing after the first ^Z belongs to the text, so the file is read no further.
        if (const void* sub = std::memchr(io_buffer, END_OF_DATA, static_cast<std::size_t>(got))) {
            file.end = static_cast<int>(static_cast<const unsigned char*>(sub) - io_buffer);
            file.data_ended = true;
        }
        if (file.end > 0) return true;
    }
    return false;
}

int deliver(unsigned char* buffer, int count, int& length, int result) {
    buffer[count] = '\0';
    length = count;
    return result;
}

/// Once a write has failed nothing more is written: the file is already wrong, and the error
/// state is what the writer reports.
void flush_output() {
    int done = 0;
    while (done < file.end && !file.failed) {
        const ssize_t put =
            write(file.fd, io_buffer + done, static_cast<std::size_t>(file.end - done));
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            file.failed = true;
        } else {
            done += static_cast<int>(put);
        }
    }
    file.written += done;
    file.end = 0;
}

void put_bytes(const unsigned char* bytes, int n) {
    while (n > 0 && !file.failed) {
        if (file.end == IO_BUFFER_SIZE) flush_output();
        const int room = std::min(n, IO_BUFFER_SIZE - file.end);
        std::memcpy(io_buffer + file.end, bytes, static_cast<std::size_t>(room));
        file.end += room;
        bytes += room;
        n -= room;
    }
}

/// The line end's length: a text ending in CR has written the line end's CR already.
int line_end_length(const unsigned char* text, int n) {
    return n > 0 && text[n - 1] == CR ? 1 : 2;
}

}  // namespace

long long written_line_size(const unsigned char* text, int n) {
    return n + line_end_length(text, n);
}

int file_open_read(const char* name) {
    const int fd = open(host_path(name).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR) return FILE_NOT_FOUND;
        // The file is there: calling it new would invite the user to overwrite it.
        write_message("Cannot open file for reading");
        return FILE_ERROR;
    }
    struct stat status {};
    if (fstat(fd, &status) == 0 && S_ISDIR(status.st_mode)) {
        close(fd);
        write_message("Cannot read a directory");
        return FILE_ERROR;
    }
    posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    begin(fd, READING);
    file.size = S_ISREG(status.st_mode) ? status.st_size : 0;
    return FILE_OK;
}

long long file_read_size() {
    return file.mode == READING ? file.size : 0;
}

int file_open_write(const char* name, long long size) {
    SafeSave save;
    const SafeSave::Opened opened = save.open(name, size);
    if (opened == SafeSave::IS_DIRECTORY) {
        write_message("Cannot write a directory");
        return FILE_ERROR;
    }
    if (opened != SafeSave::OPENED) {
        write_message("Cannot open file for writing");
        return FILE_ERROR;
    }
    begin(save.fd(), WRITING);
    file.save = save;
    // Without room nothing is written, and the failure is found where a full disk shows it.
    file.failed = !save.has_room();
    return FILE_OK;
}

int file_read_line(unsigned char* buffer, int size, int& length) {
    const int piece = size - 1;
    int count = 0;
    while (file.pos < file.end || refill()) {
        const unsigned char* start = io_buffer + file.pos;
        const unsigned char* data_end = io_buffer + file.end;
        const auto* lf = static_cast<const unsigned char*>(
            std::memchr(start, LF, static_cast<std::size_t>(data_end - start)));
        const unsigned char* text_end = lf != nullptr ? lf : data_end;
        while (start < text_end) {
            const auto* cr = static_cast<const unsigned char*>(
                std::memchr(start, CR, static_cast<std::size_t>(text_end - start)));
            const unsigned char* run_end = cr != nullptr ? cr : text_end;
            const int take = std::min(static_cast<int>(run_end - start), piece - count);
            std::memcpy(buffer + count, start, static_cast<std::size_t>(take));
            count += take;
            start += take;
            if (count == piece) {
                file.pos = static_cast<int>(start - io_buffer);
                write_message("File has long line");
                return deliver(buffer, count, length, FILE_LONG_LINE);
            }
            // Every CR is dropped, wherever it stands.
            if (cr != nullptr) ++start;
        }
        file.pos = static_cast<int>(text_end - io_buffer);
        if (lf != nullptr) {
            ++file.pos;
            return deliver(buffer, count, length, FILE_OK);
        }
    }
    // A last line without a line end, or the part of a line read before a read error, is
    // still text of the file: it is delivered, and the error comes with the next call.
    if (count > 0) return deliver(buffer, count, length, FILE_OK);
    if (file.failed) {
        write_message("File read error");
        return deliver(buffer, 0, length, FILE_ERROR);
    }
    return deliver(buffer, 0, length, FILE_END);
}

int file_read_line_in_place(unsigned char* buffer, int size, const unsigned char*& text,
                            int& length) {
    const unsigned char* start = io_buffer + file.pos;
    const auto available = static_cast<std::size_t>(file.end - file.pos);
    // Most files have no CR at all, or one per line: look for the next one only once the
    // reading has passed the last one found, not once per line.
    if (file.next_cr < file.pos) {
        const void* cr = std::memchr(start, CR, available);
        file.next_cr = cr != nullptr
                           ? static_cast<int>(static_cast<const unsigned char*>(cr) - io_buffer)
                           : file.end;
    }
    const auto* lf = static_cast<const unsigned char*>(std::memchr(start, LF, available));
    if (lf != nullptr && lf - start <= size - 2 && lf < io_buffer + file.next_cr) {
        text = start;
        length = static_cast<int>(lf - start);
        file.pos += length + 1;
        return FILE_OK;
    }
    text = buffer;
    return file_read_line(buffer, size, length);
}

int file_write_line(const unsigned char* text, int n) {
    static constexpr unsigned char LINE_END[] = {CR, LF};
    put_bytes(text, n);
    const int end_length = line_end_length(text, n);
    put_bytes(LINE_END + 2 - end_length, end_length);
    if (file.failed) {
        write_message("Write I/O error");
        file.reported = true;
        return FILE_ERROR;
    }
    return FILE_OK;
}

int file_close() {
    if (file.mode == NO_FILE) return FILE_OK;
    bool closed = true;
    if (file.mode == WRITING) {
        put_bytes(&END_OF_DATA, 1);
        flush_output();
        if (file.failed) {
            file.save.abandon();
            closed = false;
        } else {
            closed = file.save.commit(file.written);
        }
    } else {
        closed = close(file.fd) == 0;
    }
    // A failure the writer has reported already is not reported again as a closing error.
    const bool reported = file.reported;
    file = OpenFile{};
    if (closed) return FILE_OK;
    if (!reported) write_message("Error closing file");
    return FILE_ERROR;
}

void file_discard() {
    if (file.mode == WRITING) file.save.abandon();
    if (file.mode == READING) close(file.fd);
    file = OpenFile{};
}

}  // namespace pelmo
