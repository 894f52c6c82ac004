// Keeping the user's changes when the session is ended from outside (the terminal closed, a
// shutdown) or by a fault. Each changed buffer that is not internal goes to an emergency file of
// its own, and standard error tells where. The save uses no heap, no stdio and not the open file
// of the file layer, only open, write, fsync, close and unlink with memory on its own stack: the
// same code may then be tried from a fatal signal's handler, whatever state the rest is in.
#pragma once

#include "host/session_end.hpp"

namespace pelmo {

/// Writes every changed buffer that is not internal, in the text file format, to a file that is
/// created for it with mode 0600 and never replaces one that exists. The places, in order:
/// FILE.save beside the buffer's file; NAME.save in the current folder, NAME being the file's last
/// path component (pelmo.save for a buffer without a file name); the same in $HOME. A taken name
/// gets .1, .2 ... up to .999 appended; where such a name is too long for its folder, pelmo.save
/// is used there instead. A place that cannot be created or written is left for the next, and a
/// file it could not finish is removed. Returns the number of buffers that could not be saved
/// anywhere. Its report, a line per buffer, replaces the last one; it shows the control
/// characters of names, never sends them.
int emergency_save();

/// Writes the report of the last emergency_save to standard error.
void write_emergency_report();

/// Saves, gives the terminal back, reports, and ends the process as `signal_number` ends it.
[[noreturn]] void end_with_emergency_save(int signal_number);

/// Whether emergency_save has been started: from then on it is the one that ends the process.
bool emergency_save_begun();

/// At a point where every buffer is whole: when a hangup signal has come, ends the process
/// through end_with_emergency_save; otherwise does nothing.
void act_on_hangup();

/// For a fault's signal handler, once the tty has its settings back: one attempt at
/// emergency_save and its report. A save that the fault interrupted is not started again; what it
/// had saved is reported.
void try_emergency_save();

}  // namespace pelmo
