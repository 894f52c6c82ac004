#include "files/recovery.hpp"

#include <ctime>
#include <set>

#include "buffers/buffer.hpp"
#include "display/message.hpp"
#include "display/screen.hpp"
#include "files/buffer_journal.hpp"
#include "files/file_commands.hpp"
#include "files/journal.hpp"
#include "host/host_path.hpp"
#include "host/journal_file.hpp"

namespace pelmo {

namespace {

// Journals the user answered ^G for: kept where they are, not asked about again.
std::set<std::string> let_be;
std::string start_name;

/// A journal left behind, open and locked, and what it holds.
struct LeftJournal {
    JournalFile file;
    std::string data;
    long long modified = 0;
    JournalContents contents;
    JournalFile::Left how = JournalFile::Left::ABSENT;

    bool open(const std::string& path) {
        how = file.open_left(path, data, modified);
        if (how != JournalFile::Left::OPENED && how != JournalFile::Left::IN_USE) return false;
        contents = read_journal(data);
        return true;
    }
    const JournalHeader& header() const { return contents.header; }
    /// The name the list shows: the file's path, or the name of the buffer without one.
    const std::string& name() const {
        return header().file_path.empty() ? header().buffer_name : header().file_path;
    }
};

std::string short_time(long long seconds) {
    const auto when = static_cast<time_t>(seconds);
    tm local{};
    localtime_r(&when, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
    return text;
}

/// A buffer name like `base` that no buffer has yet.
std::string free_buffer_name(const std::string& base) {
    std::string name = base.substr(0, BUFFER_NAME_SIZE - 1);
    for (int n = 2; lookup_buffer(name.c_str(), false, 0) != nullptr; ++n) {
        const std::string suffix = "<" + std::to_string(n) + ">";
        name = base.substr(0, BUFFER_NAME_SIZE - 1 - suffix.size()) + suffix;
    }
    return name;
}

/// Makes the journal's changes again in the current buffer, which holds the text they start
/// from, and makes the journal the buffer's: cut after the last change made, so that what comes
/// next is appended to whole records.
void replay_into_current(LeftJournal& left) {
    Buffer* bp = editor.current_buffer;
    std::size_t made = 0;
    {
        // Its changes are in the journal already.
        const JournalPause pause(bp);
        if (restore_journal_base(left.header()) == TRUE)
            made = replay_journal(left.contents.changes);
    }
    const std::size_t kept =
        made == 0 ? left.contents.header_end : left.contents.changes[made - 1].end;
    const auto dropped = static_cast<long long>(left.contents.used - kept);
    if (left.file.cut(kept)) adopt_journal(bp, left.file);
    for (Window* wp = editor.window_list; wp != nullptr; wp = wp->next) {
        if (wp->buffer == bp) wp->redraw |= REDRAW_HARD | REDRAW_MODE;
    }
    if (dropped > 0) {
        write_message("[Journal damaged: %d bytes at its end dropped]", dropped);
    } else if (made == 1) {
        write_message("[Recovered 1 change]");
    } else {
        write_message("[Recovered %d changes]", static_cast<long long>(made));
    }
}

/// Rebuilds the whole text a journal holds in a new buffer named after `base`, and shows it.
void recover_into_new_buffer(const std::string& base, LeftJournal& left) {
    char name[BUFFER_NAME_SIZE];
    buffer_name_from_path(name, base.c_str());
    Buffer* bp = lookup_buffer(free_buffer_name(name).c_str(), true, 0);
    if (bp == nullptr || switch_buffer(bp) != TRUE) {
        write_message("Cannot create buffer");
        return;
    }
    replay_into_current(left);
}

/// Renames the journal aside and says where it went.
void set_aside(LeftJournal& left, const char* message) {
    std::string kept = set_journal_aside(left.file.path());
    if (kept.empty()) {
        kept = left.file.path();
        let_be.insert(kept);
    }
    write_message(message, kept.c_str());
}

/// Recovers the journal's changes to the file just read into the current buffer.
void recover_file(LeftJournal& left) {
    const JournalHeader& header = left.header();
    Buffer* bp = editor.current_buffer;
    if (header.stamp.known != FileStamp::UNKNOWN && header.stamp == bp->stamp) {
        replay_into_current(left);
    } else if (header.whole_text) {
        recover_into_new_buffer(header.file_name, left);
    } else {
        set_aside(left, "[File changed since; its unsaved changes are kept in %s]");
    }
}

/// Whether the journal opened from `path` is one to offer for the file at `file_path`; when it
/// is not the user's to use, says so.
bool usable(const std::string& path, LeftJournal& left, const std::string& file_path) {
    switch (left.how) {
        case JournalFile::Left::OPENED: break;
        case JournalFile::Left::REFUSED:
            write_message("[Journal not used: %s is not a file of yours alone]", path.c_str());
            let_be.insert(path);
            return false;
        // A journal of a running editor is its own business.
        case JournalFile::Left::IN_USE:
        case JournalFile::Left::ABSENT: return false;
    }
    // Killed between making the journal and its first write, the editor left nothing in it.
    if (!left.contents.has_header) {
        left.file.remove();
        return false;
    }
    return left.header().file_path == file_path;
}

}  // namespace

void offer_recovery(Buffer* bp) {
    if (!journals_enabled() || bp->file_name[0] == '\0') return;
    const std::string file_path = absolute_path(host_path(bp->file_name));
    const std::string path = journal_path(file_path, bp->name);
    if (path.empty() || let_be.contains(path)) return;
    LeftJournal left;
    left.open(path);
    if (!usable(path, left, file_path)) return;
    update_screen();
    const std::string question = "Unsaved changes to " + std::string(bp->file_name) + " from " +
                                 short_time(left.modified) + " found. Recover";
    switch (ask_yes_no(question.c_str())) {
        case TRUE: recover_file(left); break;
        case FALSE: set_aside(left, "[Unsaved changes kept in %s]"); break;
        default:
            let_be.insert(path);
            write_message("[Unsaved changes left in %s]", path.c_str());
            break;
    }
}

void list_journals(std::FILE* out) {
    for (const std::string& path : journal_files()) {
        LeftJournal left;
        if (!left.open(path) || !left.contents.has_header) continue;
        const std::size_t whole = left.contents.used - left.contents.dropped;
        std::fprintf(out, "%s\t%s\tchanges: %zu, %zu bytes", left.name().c_str(),
                     short_time(left.modified).c_str(), left.contents.changes.size(),
                     whole - left.contents.header_end);
        if (path.ends_with(".kept")) std::fputs(", set aside", out);
        if (left.how == JournalFile::Left::IN_USE) std::fputs(", in use", out);
        if (left.contents.dropped > 0) {
            std::fprintf(out, ", %zu damaged bytes", left.contents.dropped);
        }
        std::fputc('\n', out);
    }
}

int recover_named(const char* name) {
    const std::string as_file = absolute_path(host_path(name));
    LeftJournal chosen;
    for (const std::string& path : journal_files()) {
        LeftJournal left;
        if (!left.open(path) || left.how != JournalFile::Left::OPENED ||
            !left.contents.has_header) {
            continue;
        }
        const JournalHeader& header = left.header();
        const bool named = header.file_path.empty()
                               ? header.buffer_name == name
                               : header.file_path == name || header.file_path == as_file;
        if (!named ||
            (chosen.how == JournalFile::Left::OPENED && chosen.modified >= left.modified)) {
            continue;
        }
        chosen.file.take(left.file);
        chosen.data = std::move(left.data);
        chosen.contents = read_journal(chosen.data);
        chosen.modified = left.modified;
        chosen.how = left.how;
    }
    if (chosen.how != JournalFile::Left::OPENED) {
        write_message("[No journal of %s]", name);
        return FALSE;
    }
    const JournalHeader& header = chosen.header();
    if (header.file_path.empty()) {
        recover_into_new_buffer(header.buffer_name, chosen);
        return TRUE;
    }
    const int status = visit_file(header.file_path.c_str());
    if (status == ABORT) return status;
    recover_file(chosen);
    return TRUE;
}

void recover_when_started(const char* name) {
    start_name = name;
}

void recover_named_at_start() {
    if (!start_name.empty()) recover_named(start_name.c_str());
}

void reset_recovery() {
    let_be.clear();
    start_name.clear();
}

}  // namespace pelmo
