// Each buffer the user edits keeps its unsaved changes in a journal on disk (see
// host/journal_file.hpp for where, files/journal.hpp for the format). A change is added to the
// buffer's block in memory as it is made; all blocks go out, one append for each journal, just
// before the screen is updated, so that what the screen shows is with the kernel already. When
// no key has come for a moment after that, the journals are synced to the disk.
//
// A journal is begun by the first change after its buffer's text was read or saved, and removed
// when the text is its file's again (saved, read anew, or undone to it), when the buffer is
// deleted and when the editor is left. A text only declared unchanged keeps its journal, whose
// changes still start from the file. If a journal cannot be written, editing goes on without
// it; the user is told once.
#pragma once

#include <string>

#include "text/records.hpp"

namespace pelmo {

/// How long after a change the journals wait for a key before they are synced.
inline constexpr int JOURNAL_SYNC_DELAY_MS = 1000;

/// Whether this session keeps journals. Off until it is set: only the editor's own run, and
/// tests that look at journals, have them.
void enable_journals(bool on);
bool journals_enabled();

/// Gives the buffer, a buffer the user edits, a journal for its changes.
void attach_journal(Buffer* bp);

/// The buffer's text is now its file's, read or saved: its journal goes, and the next change
/// begins a new one.
void journal_text_is_file(Buffer* bp);

/// Hands the changes made since the last call to the journals: one append for each journal.
void write_journals();

/// Whether a journal was written since it was last synced.
bool journals_unsynced();
void sync_journals();

/// The path of the buffer's journal; empty when it has none on disk.
std::string journal_file_of(const Buffer* bp);

/// Removes the buffer's journal, if it has one: its changes are given up.
void remove_journal(Buffer* bp);
void remove_all_journals();

class JournalFile;

/// The buffer's journal is now `file`, a journal left behind whose changes were just replayed
/// into the buffer: the changes to come are appended to it.
void adopt_journal(Buffer* bp, JournalFile& file);

/// While it lives, the buffer's changes are not journaled: a file being read in place of its
/// text, which the journal then need not keep.
class JournalPause {
public:
    explicit JournalPause(Buffer* bp);
    ~JournalPause();
    JournalPause(const JournalPause&) = delete;
    JournalPause& operator=(const JournalPause&) = delete;

private:
    Buffer* bp_;
};

/// Ends the session's journals: off, and the failure not yet told.
void reset_journals();

}  // namespace pelmo
