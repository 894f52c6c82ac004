#include "files/journal.hpp"

#include <array>
#include <climits>
#include <cstdint>
#include <cstring>

#include "text/line.hpp"

namespace pelmo {

namespace {

constexpr std::string_view MARK{"pelmo journal 1\n"};
constexpr std::size_t RECORD_HEAD = 8;  // the body's length and the check
// Lines go out in records of about this many bytes.
constexpr std::size_t LINES_RECORD_SIZE = std::size_t{1} << 20;

// Bits of the header's format byte.
constexpr unsigned CRLF_LINE_ENDS = 0x01;
constexpr unsigned LAST_LINE_ENDED = 0x02;
constexpr unsigned END_MARK_FOLLOWS = 0x04;
constexpr unsigned WHOLE_TEXT = 0x08;

constexpr std::array<std::uint32_t, 256> make_crc_table() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}

constexpr std::array<std::uint32_t, 256> CRC_TABLE = make_crc_table();

/// CRC-32 (as in zip and PNG), going on from `crc` over `size` bytes.
std::uint32_t crc32(std::uint32_t crc, const char* data, std::size_t size) {
    crc = ~crc;
    for (std::size_t i = 0; i < size; ++i) {
        crc = CRC_TABLE[(crc ^ static_cast<unsigned char>(data[i])) & 0xFF] ^ (crc >> 8);
    }
    return ~crc;
}

void put_32(char* at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

std::uint32_t get_32(const char* at) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(at[i]);
    return value;
}

void put_number(std::string& out, std::uint64_t value) {
    do {
        const auto low = static_cast<char>(value & 0x7F);
        value >>= 7;
        out += value != 0 ? static_cast<char>(low | 0x80) : low;
    } while (value != 0);
}

void put_text(std::string& out, std::string_view text) {
    put_number(out, text.size());
    out += text;
}

/// Begins a record in `out`: room for its head, then the kind. Gives where it begins.
std::size_t begin_record(std::string& out, JournalKind kind) {
    const std::size_t start = out.size();
    out.append(RECORD_HEAD, '\0');
    out += static_cast<char>(kind);
    return start;
}

/// Fills in the head of the record that begins at `start` and runs to the end of `out`.
void end_record(std::string& out, std::size_t start) {
    char* head = out.data() + start;
    put_32(head, static_cast<std::uint32_t>(out.size() - start - RECORD_HEAD));
    put_32(head + 4, crc32(0, head, 4));
    put_32(head + 4, crc32(get_32(head + 4), head + RECORD_HEAD, out.size() - start - RECORD_HEAD));
}

/// Reads the fields of a record's body in turn; once one does not fit, every later read fails.
class BodyReader {
public:
    explicit BodyReader(std::string_view body) : body_(body) {}

    bool number(std::uint64_t& value) {
        value = 0;
        for (int shift = 0; ok_ && shift < 64; shift += 7) {
            if (at_ >= body_.size()) break;
            const auto byte = static_cast<unsigned char>(body_[at_++]);
            value |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
            if ((byte & 0x80) == 0) return true;
        }
        return ok_ = false;
    }
    bool count(int& value) {
        std::uint64_t wide = 0;
        if (!number(wide) || wide > INT_MAX) return ok_ = false;
        value = static_cast<int>(wide);
        return true;
    }
    bool text(std::string& value) {
        std::uint64_t length = 0;
        if (!number(length) || length > body_.size() - at_) return ok_ = false;
        value.assign(body_.substr(at_, length));
        at_ += length;
        return true;
    }
    std::string_view rest() {
        const std::string_view rest = body_.substr(at_);
        at_ = body_.size();
        return rest;
    }
    bool ok() const { return ok_; }
    bool at_end() const { return at_ == body_.size(); }

private:
    std::string_view body_;
    std::size_t at_ = 0;
    bool ok_ = true;
};

bool read_header(BodyReader& body, JournalHeader& header) {
    std::uint64_t known = 0;
    std::uint64_t size = 0;
    std::uint64_t modified = 0;
    std::uint64_t flags = 0;
    if (!body.text(header.file_name) || !body.text(header.file_path) ||
        !body.text(header.buffer_name) || !body.number(known) ||
        !body.number(header.stamp.device) || !body.number(header.stamp.inode) ||
        !body.number(size) || !body.number(modified) || !body.number(flags) ||
        known > FileStamp::PRESENT || !body.at_end()) {
        return false;
    }
    header.stamp.known = static_cast<FileStamp::Known>(known);
    header.stamp.size = static_cast<long long>(size);
    header.stamp.modified_ns = static_cast<long long>(modified);
    header.format.crlf_line_ends = (flags & CRLF_LINE_ENDS) != 0;
    header.format.last_line_ended = (flags & LAST_LINE_ENDED) != 0;
    header.format.end_mark = (flags & END_MARK_FOLLOWS) != 0;
    header.whole_text = (flags & WHOLE_TEXT) != 0;
    return true;
}

bool read_change(BodyReader& body, JournalKind kind, JournalChange& change) {
    change.kind = kind;
    if (!body.count(change.line) || !body.count(change.offset)) return false;
    switch (kind) {
        case JournalKind::DELETE: return body.count(change.removed) && body.at_end();
        case JournalKind::LINE_END: return body.at_end();
        case JournalKind::INSERT:
        case JournalKind::LINES:
        case JournalKind::OVERWRITE:
            change.bytes = body.rest();
            return change.bytes.size() <= INT_MAX;
        case JournalKind::HEADER: break;
    }
    return false;
}

/// Reads the record at `at` of `data` into `contents`; false, nothing read, when it is torn,
/// damaged, or not what may stand there.
bool read_record(std::string_view data, std::size_t& at, JournalContents& contents) {
    if (data.size() - at < RECORD_HEAD) return false;
    const char* head = data.data() + at;
    const std::uint32_t length = get_32(head);
    if (length == 0 || length > data.size() - at - RECORD_HEAD) return false;
    const std::uint32_t check = crc32(crc32(0, head, 4), head + RECORD_HEAD, length);
    if (check != get_32(head + 4)) return false;
    BodyReader body(data.substr(at + RECORD_HEAD + 1, length - 1));
    const auto kind = static_cast<JournalKind>(head[RECORD_HEAD]);
    const std::size_t end = at + RECORD_HEAD + length;
    if (!contents.has_header) {
        if (kind != JournalKind::HEADER || !read_header(body, contents.header)) return false;
        contents.has_header = true;
        contents.header_end = end;
    } else {
        JournalChange change;
        if (!read_change(body, kind, change)) return false;
        change.end = end;
        contents.changes.push_back(change);
    }
    at = end;
    return true;
}

/// The replay's way through the text: a line whose number is known. A change never touches the
/// lines before its place, so the line before it stays known across it.
class LineFinder {
public:
    LineFinder() : header_(editor.current_buffer->header), at_(header_) {}

    /// The line numbered `number`, the header for the number after the last; nullptr when the
    /// text has no such line.
    Line* find(int number) {
        if (number < known_) {
            at_ = header_;
            known_ = -1;
        }
        while (known_ < number) {
            at_ = at_->next();
            ++known_;
            if (at_ == header_ && known_ < number) return nullptr;
        }
        Line* found = at_;
        // The line before it is left as the known one.
        at_ = found->prev();
        known_ = number - 1;
        if (at_ == header_) known_ = -1;
        return found;
    }

private:
    Line* header_;
    Line* at_;
    int known_ = -1;
};

/// Puts `bytes`, lines each followed by '\n', in at the dot; at the end of the text each comes
/// as a line of its own.
bool insert_lines_at_dot(std::string_view bytes) {
    Window* wp = editor.current_window;
    Line* header = editor.current_buffer->header;
    while (!bytes.empty()) {
        const std::size_t end = bytes.find('\n');
        if (end == std::string_view::npos) return false;
        const auto* text = reinterpret_cast<const unsigned char*>(bytes.data());
        const int length = static_cast<int>(end);
        if (wp->dot.line == header) {
            if ((length > 0 ? insert_text(text, length) : insert_newline()) != TRUE) return false;
            wp->dot = {header, 0};
        } else if (insert_text(text, length) != TRUE || insert_newline() != TRUE) {
            return false;
        }
        bytes.remove_prefix(end + 1);
    }
    return true;
}

bool replay_change(const JournalChange& change, LineFinder& lines) {
    Line* line = lines.find(change.line);
    if (line == nullptr) return false;
    const bool at_end = line == editor.current_buffer->header;
    if (change.offset > (at_end ? 0 : line->used)) return false;
    Window* wp = editor.current_window;
    wp->dot = {line, change.offset};
    const auto* bytes = reinterpret_cast<const unsigned char*>(change.bytes.data());
    const int length = static_cast<int>(change.bytes.size());
    switch (change.kind) {
        case JournalKind::INSERT:
            if (!at_end) return insert_text(bytes, length) == TRUE;
            // At the end of the text the bytes are a new line, which may be empty.
            return (length > 0 ? insert_text(bytes, length) : insert_newline()) == TRUE;
        case JournalKind::LINE_END: return insert_newline() == TRUE;
        case JournalKind::LINES: return change.offset == 0 && insert_lines_at_dot(change.bytes);
        case JournalKind::DELETE: return !at_end && delete_chars(change.removed, false) == TRUE;
        case JournalKind::OVERWRITE:
            if (at_end || length > line->used - change.offset) return false;
            overwrite_text(line, change.offset, bytes, length);
            mark_changed(REDRAW_EDIT);
            return true;
        case JournalKind::HEADER: break;
    }
    return false;
}

}  // namespace

void append_journal_header(std::string& out, const JournalHeader& header) {
    out += MARK;
    const std::size_t start = begin_record(out, JournalKind::HEADER);
    put_text(out, header.file_name);
    put_text(out, header.file_path);
    put_text(out, header.buffer_name);
    put_number(out, header.stamp.known);
    put_number(out, header.stamp.device);
    put_number(out, header.stamp.inode);
    put_number(out, static_cast<std::uint64_t>(header.stamp.size));
    put_number(out, static_cast<std::uint64_t>(header.stamp.modified_ns));
    put_number(out, (header.format.crlf_line_ends ? CRLF_LINE_ENDS : 0) |
                        (header.format.last_line_ended ? LAST_LINE_ENDED : 0) |
                        (header.format.end_mark ? END_MARK_FOLLOWS : 0) |
                        (header.whole_text ? WHOLE_TEXT : 0));
    end_record(out, start);
}

void append_journal_change(std::string& out, JournalKind kind, int line, int offset, int removed,
                           const NewBytes& bytes) {
    const std::size_t start = begin_record(out, kind);
    put_number(out, static_cast<std::uint64_t>(line));
    put_number(out, static_cast<std::uint64_t>(offset));
    if (kind == JournalKind::DELETE) put_number(out, static_cast<std::uint64_t>(removed));
    const auto length = static_cast<std::size_t>(bytes.length);
    if (bytes.text != nullptr) {
        out.append(reinterpret_cast<const char*>(bytes.text), length);
    } else {
        out.append(length, static_cast<char>(bytes.fill));
    }
    end_record(out, start);
}

void append_journal_lines(std::string& out, int line, const Line* first, int count) {
    while (count > 0) {
        const std::size_t start = begin_record(out, JournalKind::LINES);
        put_number(out, static_cast<std::uint64_t>(line));
        put_number(out, 0);
        const std::size_t body_start = out.size();
        // At least one line, however long: a record's length has room for any line.
        do {
            out.append(reinterpret_cast<const char*>(first->text()),
                       static_cast<std::size_t>(first->used));
            out += '\n';
            first = first->next();
            ++line;
            --count;
        } while (count > 0 && out.size() - body_start < LINES_RECORD_SIZE);
        end_record(out, start);
    }
}

JournalContents read_journal(std::string_view data) {
    JournalContents contents;
    std::size_t at = 0;
    if (data.substr(0, MARK.size()) == MARK) {
        at = MARK.size();
        while (read_record(data, at, contents)) {
        }
    }
    contents.used = data.size();
    while (contents.used > at && data[contents.used - 1] == '\0') --contents.used;
    contents.dropped = contents.used - at;
    return contents;
}

int restore_journal_base(const JournalHeader& header) {
    Buffer* bp = editor.current_buffer;
    // A text journaled whole starts empty, and a text of no lines is never saved as one.
    const bool line_lost =
        !header.whole_text && !header.format.last_line_ended && bp->format.last_line_ended;
    bp->format = header.format;
    if (!line_lost) return TRUE;
    editor.current_window->dot = {bp->header, 0};
    return insert_newline();
}

std::size_t replay_journal(const std::vector<JournalChange>& changes) {
    LineFinder lines;
    std::size_t made = 0;
    while (made < changes.size() && replay_change(changes[made], lines)) ++made;
    return made;
}

}  // namespace pelmo
