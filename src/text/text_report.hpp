// What the text layer has to tell the user. The layer shows nothing itself: whoever owns the
// message line says it, through the reporter it sets, so that the text knows nothing above it.
#pragma once

namespace pelmo {

enum class TextReport {
    OUT_OF_MEMORY,    // an allocation failed, or a count could never fit
    VIEW_REFUSED,     // a change to a buffer in VIEW mode
    INSERT_PAST_END,  // an insertion asked for past the end of the buffer: a bug
    HISTORY_DROPPED,  // no memory to keep a change for undo: the buffer's history is gone
};

using TextReporter = void (*)(TextReport report);

void set_text_reporter(TextReporter reporter);

/// Tells the user through the reporter set; nothing when none is.
void report_to_user(TextReport report);

/// The answer of every text-changing operation in a VIEW buffer: the refusal said, FALSE.
int refuse_in_view();

}  // namespace pelmo
