// The text file format and the one open file through which every byte of file text passes.
// A file comes back byte for byte as it was read: the reader tells the file's layout (CR LF or
// LF line ends, whether the last line has a line end, a ^Z end mark) and the writer writes a
// buffer's lines in the layout the buffer remembers. Lines may be of any length; every byte but
// the line ends, NUL, CR and ^Z included, is text.
#pragma once

#include <string_view>

#include "text/records.hpp"

namespace pelmo {

class LongWork;

enum FileResult {
    FILE_OK = 0,
    FILE_NOT_FOUND = 1,  // no such file; nothing was written to the message line
    FILE_END = 2,
    FILE_ERROR = 3,  // its message has been written
};

/// ^Z as the last byte of a file: the old end-of-file mark, not text.
inline constexpr unsigned char END_MARK = 0x1A;

/// Opens the file for reading. FILE_NOT_FOUND, silently, only when it does not exist: a file
/// that is there but cannot be read, or is not a regular file, gives FILE_ERROR with a message.
/// The open never waits, not even for a FIFO that no one writes.
int file_open_read(const char* name);

/// While it lives, file_open_read of `name` reads `fd` instead of opening the name again: a
/// caller that opened the file and checked that open file reads what it checked, even if the
/// name has come to stand for another file since. The descriptor is the file layer's from the
/// start: it is closed with the file, or when the lender ends with it unread.
class LentDescriptor {
public:
    LentDescriptor(const char* name, int fd);
    ~LentDescriptor();
    LentDescriptor(const LentDescriptor&) = delete;
    LentDescriptor& operator=(const LentDescriptor&) = delete;
};

/// The size of the file open for reading.
long long file_read_size();

/// The stamp of the file open for reading, as it was opened.
FileStamp file_read_stamp();

/// One line as the reader hands it out.
struct ReadLine {
    const unsigned char* text = nullptr;  // where it lies in the read-ahead data
    int length = 0;                       // the text, without the line end
    // While every line end so far is CR LF, the file reads as a DOS file and the CR of a line
    // end is dropped; it still stands at text[length], for the caller to keep in case a later
    // bare LF shows the file is not a DOS file after all.
    bool dropped_cr = false;
    // This line's bare LF is that one: the CRs that earlier lines dropped are text of theirs.
    bool earlier_crs_are_text = false;
};

/// From now on the reading tells `work` the bytes read after every read, and ends, as it ends
/// after a read error but without its message, once `work` says that the user stopped it.
void file_watch_reading(LongWork* work);

/// Reads the next line: FILE_OK, FILE_END, or FILE_ERROR with its message written. The text
/// stays valid until the next call. A last line without a line end is a line too, and the part
/// of a line read before a read error is delivered before the error.
int file_read_line(ReadLine& line);

/// The layout of the file open for reading, as far as it has been read; all of it after
/// FILE_END.
FileFormat file_read_format();

/// The bytes between and after the lines of a written file: the line end of every line but the
/// last, then the last line's line end when the file has one there, then the end mark.
class WrittenForm {
public:
    explicit WrittenForm(const FileFormat& format) : format_(format) {}

    /// What comes before the next line's text: the line end of the line before it.
    std::string_view before_line() {
        if (lines_++ == 0) return {};
        return format_.crlf_line_ends ? ENDINGS.substr(0, 2) : ENDINGS.substr(1, 1);
    }

    /// What follows the last line: a stretch of ENDINGS, its line end and its end mark.
    std::string_view file_end() const {
        const bool ended = lines_ > 0 && format_.last_line_ended;
        const std::size_t start = !ended ? 2 : format_.crlf_line_ends ? 0 : 1;
        const std::size_t stop = format_.end_mark ? 3 : 2;
        return ENDINGS.substr(start, stop - start);
    }

    /// The size of a file of `lines` lines holding `text_bytes` bytes of text.
    static long long file_size(const FileFormat& format, long long lines, long long text_bytes) {
        const long long ended = lines - (lines > 0 && !format.last_line_ended ? 1 : 0);
        return text_bytes + ended * (format.crlf_line_ends ? 2 : 1) + (format.end_mark ? 1 : 0);
    }

private:
    static constexpr std::string_view ENDINGS{"\r\n\x1a", 3};  // CR LF, then the end mark
    FileFormat format_;
    long long lines_ = 0;
};

/// Opens the file for new text laid out as `format`. `size` is the number of bytes that will be
/// written, 0 when unknown: room for them is reserved before a file that has to be written in
/// place is touched. The text takes the file's place only when the close succeeds; until then,
/// and after any failure, the file is as it was, unless it had to be written in place (see
/// SafeSave).
int file_open_write(const char* name, const FileFormat& format, long long size = 0);

/// Writes the next line's `n` bytes of text; FILE_ERROR once any write to the file failed.
int file_write_line(const unsigned char* text, int n);

/// Closes the open file; a written one gets its last line end and end mark and takes the
/// target's place. Harmless when no file is open.
int file_close();

/// The stamp of the file that the last successful close of a written file put in place;
/// UNKNOWN when that was not a regular file.
FileStamp file_written_stamp();

/// Closes the open file without finishing it: a file being written is given up and its target
/// left as it was. Harmless when no file is open.
void file_discard();

/// The stamp of the file `name` stands for now, links followed: ABSENT when there is none,
/// UNKNOWN when that cannot be told.
FileStamp file_stamp(const char* name);

}  // namespace pelmo
