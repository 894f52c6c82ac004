// Getting back what an editor that is gone left in its journals: offered when its file is read
// again, listed by `pelmo --recover`, and rebuilt by `pelmo --recover NAME`.
//
// A journal's changes are made again only onto the very text they were made from: the file as
// its header describes it (device, inode, size, time), or nothing at all when the journal holds
// the whole text. Anything else is set aside, never replayed onto the wrong text.
#pragma once

#include <cstdio>
#include <string>

#include "text/records.hpp"

namespace pelmo {

/// The current buffer `bp` has just read its file: when a journal of that file was left by an
/// editor that is gone, asks whether to recover its changes, and does what the answer says.
void offer_recovery(Buffer* bp);

/// Writes a line for each journal of this user to `out`: its file (or, for a buffer that had
/// none, the buffer's name), its time and how much it changed.
void list_journals(std::FILE* out);

/// Recovers the newest journal that `name` names as the list shows it, without asking: a file's
/// changes onto the file, read into a buffer; a buffer without a file rebuilt under its name.
int recover_named(const char* name);

/// Names the journal that the editor recovers once it has read the files it was given.
void recover_when_started(const char* name);
/// Recovers that journal, if one was named.
void recover_named_at_start();

/// Forgets the journals the user let be in this session.
void reset_recovery();

}  // namespace pelmo
