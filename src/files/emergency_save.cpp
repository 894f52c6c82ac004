#include "files/emergency_save.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "display/terminal.hpp"
#include "files/file_io.hpp"
#include "text/records.hpp"

namespace pelmo {

namespace {

constexpr char SAVE_SUFFIX[] = ".save";
constexpr char NAMELESS_SAVE[] = "pelmo.save";
// NAME.save is tried, then NAME.save.1 and so on; past this number the place is given up.
constexpr int LAST_NUMBER = 999;
constexpr std::size_t NAME_SIZE = FILE_NAME_SIZE + 32;
constexpr std::size_t WRITE_CHUNK = 4096;
// Room for the report on hundreds of buffers with long file names.
constexpr std::size_t REPORT_SIZE = std::size_t{64} * 1024;
constexpr char REPORT_CUT[] = "pelmo: the report on the remaining buffers did not fit\n";

/// Text put together in a fixed array; what does not fit is left out, and `fits` says so.
template <std::size_t SIZE>
class FixedText {
public:
    void add(const char* text) { add(text, std::strlen(text)); }
    void add(const char* text, std::size_t n) {
        if (n > SIZE - 1 - length_) {
            n = SIZE - 1 - length_;
            fits_ = false;
        }
        std::memcpy(bytes_ + length_, text, n);
        length_ += n;
        bytes_[length_] = '\0';
    }
    /// Adds text such as a file name with its control characters shown, not sent: raw, they
    /// would be terminal commands chosen by whoever named the file. C0 and DEL are shown as on
    /// the screen, ^ and a letter; 0x80-0x9F, which 8-bit terminals take as controls too, as M-
    /// and the same form of the byte without its top bit.
    void add_shown(const char* text, std::size_t n) {
        for (const char* end = text + n; text < end; ++text) {
            auto byte = static_cast<unsigned char>(*text);
            if (byte >= 0x80 && byte < 0xA0) {
                add("M-");
                byte &= 0x7F;
            }
            const char control[] = {'^', static_cast<char>(byte ^ 64)};
            if (byte < 0x20 || byte == 0x7F) {
                add(control, sizeof control);
            } else {
                add(text, 1);
            }
        }
    }
    void add_number(int value) {
        char digits[16];
        std::size_t start = sizeof digits;
        auto rest = static_cast<unsigned int>(value);
        do {
            digits[--start] = static_cast<char>('0' + rest % 10);
            rest /= 10;
        } while (rest != 0);
        add(digits + start, sizeof digits - start);
    }
    /// Goes back to the first `length` bytes, which fitted.
    void cut_to(std::size_t length) {
        length_ = length;
        bytes_[length_] = '\0';
        fits_ = true;
    }
    const char* text() const { return bytes_; }
    std::size_t length() const { return length_; }
    bool fits() const { return fits_; }

private:
    char bytes_[SIZE] = {};
    std::size_t length_ = 0;
    bool fits_ = true;
};

using Name = FixedText<NAME_SIZE>;

FixedText<REPORT_SIZE> report;
bool report_cut = false;
// Set once a save has begun: a fault in it or after it does not start another.
volatile std::sig_atomic_t save_begun = 0;

/// An emergency file being written through a small buffer of its own.
class EmergencyFile {
public:
    explicit EmergencyFile(int fd) : fd_(fd) {}

    void put(const unsigned char* bytes, std::size_t n) {
        while (n > 0 && error_ == 0) {
            if (used_ == sizeof buffer_) flush();
            const std::size_t room = std::min(n, sizeof buffer_ - used_);
            std::memcpy(buffer_ + used_, bytes, room);
            used_ += room;
            bytes += room;
            n -= room;
        }
    }

    /// Writes what is left, asks for it to reach the disk (a shutdown may follow at once) and
    /// closes; 0, or the errno of the first failure.
    int finish() {
        flush();
        if (error_ == 0 && fsync(fd_) != 0 && errno != EINVAL) error_ = errno;
        if (close(fd_) != 0 && error_ == 0 && errno != EINTR) error_ = errno;
        return error_;
    }

private:
    void flush() {
        std::size_t done = 0;
        while (done < used_ && error_ == 0) {
            const ssize_t count = write(fd_, buffer_ + done, used_ - done);
            if (count > 0) {
                done += static_cast<std::size_t>(count);
            } else if (count == 0 || errno != EINTR) {
                error_ = count < 0 ? errno : EIO;
            }
        }
        used_ = 0;
    }

    int fd_;
    int error_ = 0;
    std::size_t used_ = 0;
    unsigned char buffer_[WRITE_CHUNK];
};

/// What became of one buffer's save.
struct Outcome {
    int error = 0;          // errno of the last failure
    int lines_written = 0;  // lines in the file
    bool damaged = false;   // the lines after those written could not be followed
};

/// A line may be left for the next one when that one points back to it: then a walk cannot go
/// round a loop that misses the header, and it ends even on records a fault has damaged.
bool links_hold(const Line* lp) {
    const Line* next = lp->next();
    return next != nullptr && next->prev() == lp;
}

void put_bytes(EmergencyFile& out, std::string_view bytes) {
    out.put(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

/// Writes the buffer's lines as a normal save writes them, in the layout of the buffer's file.
void write_text(EmergencyFile& out, const Buffer* bp, Outcome& outcome) {
    WrittenForm form(bp->format);
    outcome.lines_written = 0;
    outcome.damaged = true;
    for (const Line* lp = bp->header; lp != nullptr && links_hold(lp);) {
        lp = lp->next();
        if (lp == bp->header) {
            outcome.damaged = false;
            break;
        }
        if (lp->used < 0 || lp->used > lp->capacity) break;
        put_bytes(out, form.before_line());
        out.put(lp->text(), static_cast<std::size_t>(lp->used));
        ++outcome.lines_written;
    }
    put_bytes(out, form.file_end());
}

enum Place { BESIDE_FILE, CURRENT_FOLDER, HOME_FOLDER, PLACE_COUNT };

const char* last_component(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash != nullptr ? slash + 1 : path;
}

/// Puts into `name` the folder of the buffer's emergency file in `place`, empty for the current
/// folder and otherwise ending in '/'; false when the place is not one for this buffer.
bool place_folder(const Buffer* bp, Place place, Name& name) {
    const char* file = bp->file_name;
    const char* component = last_component(file);
    switch (place) {
        case BESIDE_FILE:
            if (file[0] == '\0') return false;
            name.add(file, static_cast<std::size_t>(component - file));
            return true;
        case CURRENT_FOLDER:
            // A file named without a folder lies in the current folder: tried already.
            return file[0] == '\0' || component != file;
        case HOME_FOLDER: {
            const char* home = std::getenv("HOME");
            if (home == nullptr || home[0] != '/') return false;
            name.add(home);
            name.add("/");
            return true;
        }
        case PLACE_COUNT: break;
    }
    return false;
}

/// Creates the first free one of NAME, NAME.1 ... NAME.999 and leaves its name in `name`; -1
/// with errno when none could be created (EEXIST when all are taken).
int create_numbered(Name& name) {
    const std::size_t base_length = name.length();
    for (int number = 0; number <= LAST_NUMBER; ++number) {
        name.cut_to(base_length);
        if (number > 0) {
            name.add(".");
            name.add_number(number);
        }
        if (!name.fits()) {
            errno = ENAMETOOLONG;
            return -1;
        }
        int fd = -1;
        do {
            fd = open(name.text(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        } while (fd < 0 && errno == EINTR);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

/// Creates the emergency file for a file's last path component in the folder that `name` holds:
/// NAME.save, or pelmo.save when there is no component or the folder's names cannot be that long.
/// Leaves the file's name in `name`; -1 with errno when none could be created.
int create_in_folder(Name& name, const char* component) {
    if (!name.fits()) {
        errno = ENAMETOOLONG;
        return -1;
    }
    const std::size_t folder_length = name.length();
    if (component[0] != '\0') {
        name.add(component);
        name.add(SAVE_SUFFIX);
        const int fd = create_numbered(name);
        if (fd >= 0 || errno != ENAMETOOLONG) return fd;
        name.cut_to(folder_length);
    }
    name.add(NAMELESS_SAVE);
    return create_numbered(name);
}

void report_buffer_name(const Buffer* bp) {
    report.add_shown(bp->name, strnlen(bp->name, BUFFER_NAME_SIZE));
}

/// Adds the buffer's line to the report, whole or not at all.
void report_outcome(const Buffer* bp, const char* saved_name, const Outcome& outcome) {
    if (report_cut) return;
    const std::size_t start = report.length();
    if (saved_name == nullptr) {
        const char* reason = strerrordesc_np(outcome.error);
        report.add("pelmo: could not save buffer ");
        report_buffer_name(bp);
        report.add(": ");
        report.add(reason != nullptr ? reason : "unknown error");
    } else {
        report.add("pelmo: saved buffer ");
        report_buffer_name(bp);
        report.add(" to ");
        report.add_shown(saved_name, std::strlen(saved_name));
        if (outcome.damaged) {
            report.add(", but only ");
            report.add_number(outcome.lines_written);
            report.add(" lines: the rest could not be followed");
        }
    }
    report.add("\n");
    if (!report.fits()) {
        report.cut_to(start);
        report_cut = true;
    }
}

/// Saves one buffer in the first place that takes it; false when none did.
bool save_buffer(const Buffer* bp) {
    Name name;
    Outcome outcome;
    // Should no place be tried at all, the name would have been the reason.
    outcome.error = ENAMETOOLONG;
    for (int place = BESIDE_FILE; place < PLACE_COUNT; ++place) {
        name.cut_to(0);
        if (!place_folder(bp, static_cast<Place>(place), name)) continue;
        const int fd = create_in_folder(name, last_component(bp->file_name));
        if (fd < 0) {
            outcome.error = errno;
            continue;
        }
        EmergencyFile out(fd);
        write_text(out, bp, outcome);
        outcome.error = out.finish();
        if (outcome.error == 0) {
            report_outcome(bp, name.text(), outcome);
            return true;
        }
        // Half a file would pass for the buffer's text: another place may have room for all.
        unlink(name.text());
    }
    report_outcome(bp, nullptr, outcome);
    return false;
}

void write_to_stderr(const char* text, std::size_t length) {
    while (length > 0) {
        const ssize_t count = write(STDERR_FILENO, text, length);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return;
        text += count;
        length -= static_cast<std::size_t>(count);
    }
}

}  // namespace

int emergency_save() {
    save_begun = 1;
    report.cut_to(0);
    report_cut = false;
    int failures = 0;
    for (const Buffer* bp = editor.buffer_list; bp != nullptr; bp = bp->next) {
        if ((bp->flags & BUF_CHANGED) == 0 || (bp->flags & BUF_INTERNAL) != 0) continue;
        if (!save_buffer(bp)) ++failures;
    }
    return failures;
}

void write_emergency_report() {
    write_to_stderr(report.text(), report.length());
    if (report_cut) write_to_stderr(REPORT_CUT, sizeof REPORT_CUT - 1);
}

void end_with_emergency_save(int signal_number) {
    // Saved first: giving the terminal back may wait on a terminal that is gone.
    emergency_save();
    // The report is printed on the user's screen, not on the editor's, which vanishes.
    term().close();
    write_emergency_report();
    end_by_signal(signal_number);
}

bool emergency_save_begun() {
    return save_begun != 0;
}

void act_on_hangup() {
    if (hangup_signal != 0) end_with_emergency_save(hangup_signal);
}

void try_emergency_save() {
    if (save_begun == 0) emergency_save();
    write_emergency_report();
}

}  // namespace pelmo
