// The journal's format: what a buffer's journal holds, how it is read back, and how its changes
// are made again.
//
// A journal is a mark that names the format, then records. Each record is its body's length and
// a CRC-32 of the length and the body (four bytes each, least significant first), then the
// body: a kind byte and its fields, numbers as LEB128. The first record is the header, which
// tells what recovery needs to know of the buffer and its file; each record after it is one
// change, as the undo history counts it: a line number, an offset, and the bytes removed or put
// in. Appending a whole record is the only way a journal grows, so one that a crash or a power
// cut cut short holds whole records up to a torn or damaged tail, which reading finds and drops.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "text/history.hpp"
#include "text/records.hpp"

namespace pelmo {

/// What recovery needs to know of a journal's buffer, written as the journal is begun.
struct JournalHeader {
    std::string file_name;  // as the user gave it; empty for a buffer without a file
    std::string file_path;  // its absolute host path, to tell files of one name apart
    std::string buffer_name;
    FileStamp stamp;  // the file as it was read or last saved, onto which the changes go
    FileFormat format;
    // The changes start from an empty text: they rebuild the whole text without the file.
    bool whole_text = false;
    bool operator==(const JournalHeader&) const = default;
};

enum class JournalKind : unsigned char {
    HEADER = 'H',
    INSERT = 'I',     // bytes without a line end into a line; at the end of the text, a new line
    LINE_END = 'N',   // a line end, splitting a line
    LINES = 'L',      // whole lines, each followed by '\n', before a line
    DELETE = 'D',     // a count of bytes, each line end among them counting one
    OVERWRITE = 'O',  // bytes written over as many in a line
};

/// One change as it was read; its bytes lie in the journal's data.
struct JournalChange {
    JournalKind kind = JournalKind::INSERT;
    int line = 0;
    int offset = 0;
    int removed = 0;
    std::string_view bytes;
    std::size_t end = 0;  // where its record ends in the journal
};

/// The header record, the mark before it.
void append_journal_header(std::string& out, const JournalHeader& header);

/// A change record. `bytes` are what INSERT and OVERWRITE put in; `removed` is DELETE's count.
void append_journal_change(std::string& out, JournalKind kind, int line, int offset, int removed,
                           const NewBytes& bytes);

/// `count` whole lines from `first` on, coming in as line `line` and those after it: records of
/// about a mebibyte each, so that no record is too long to hold nor to check.
void append_journal_lines(std::string& out, int line, const Line* first, int count);

/// What reading a journal found: the header, when its record is whole, the whole changes after
/// it, and how many bytes at the end were dropped as torn or damaged (or as no journal at all).
/// A journal file ends in room taken for records to come, which reads as zeros: it is neither
/// records nor damage.
struct JournalContents {
    bool has_header = false;
    JournalHeader header;
    std::vector<JournalChange> changes;
    std::size_t header_end = 0;  // where the header's record ends
    std::size_t used = 0;        // where the bytes end that are not that room
    std::size_t dropped = 0;
};

/// Reads the journal `data`; the changes' bytes point into it.
JournalContents read_journal(std::string_view data);

/// Makes the current buffer, its journal's file just read into it, the text that the journal's
/// changes start from, laid out as the journal says. The two differ only after a save of a text
/// whose last line was empty in a file whose last line has no line end: that line is written as
/// nothing, and the file reads back without it.
int restore_journal_base(const JournalHeader& header);

/// Makes the changes again in the current buffer, through the primitive edits, up to the first
/// one that does not fit the text (they were not made from this text); gives how many it made.
std::size_t replay_journal(const std::vector<JournalChange>& changes);

}  // namespace pelmo
