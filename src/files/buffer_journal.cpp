#include "files/buffer_journal.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "display/message.hpp"
#include "display/screen.hpp"
#include "files/journal.hpp"
#include "host/host_path.hpp"
#include "host/journal_file.hpp"
#include "host/state_folder.hpp"
#include "text/history.hpp"

namespace pelmo {

namespace {

bool journals_on = false;
// Why a journal went off, until the user is told; told once in a session. Kept without an
// allocation: running out of memory is one of the reasons.
char failure_to_tell[128] = "";
bool failure_told = false;

class BufferJournal final : public ChangeLog {
public:
    explicit BufferJournal(Buffer* bp) : bp_(bp), file_state_(bp->history->state()) {}

    void text_inserted(int line, int offset, const NewBytes& bytes) override {
        record(
            [&] { append_journal_change(pending_, JournalKind::INSERT, line, offset, 0, bytes); });
    }
    void line_end_inserted(int line, int offset) override {
        record(
            [&] { append_journal_change(pending_, JournalKind::LINE_END, line, offset, 0, {}); });
    }
    void lines_inserted(int line, const Line* first, int count) override {
        record([&] { append_journal_lines(pending_, line, first, count); });
    }
    void deleted(int line, int offset, int length) override {
        record([&] {
            append_journal_change(pending_, JournalKind::DELETE, line, offset, length, {});
        });
    }
    void overwritten(int line, int offset, const unsigned char* bytes, int length) override {
        record([&] {
            append_journal_change(pending_, JournalKind::OVERWRITE, line, offset, 0,
                                  {bytes, length});
        });
    }
    /// The text is now its file's: the journal has nothing to keep, and the changes to come
    /// start from this text.
    void text_is_file() {
        remove();
        file_state_ = bp_->history->state();
    }

    void write() {
        // Undone back to the file's text: nothing to keep. (A text the user merely declared
        // unchanged is not the file's, and keeps its journal.)
        if (bp_->history->state() == file_state_) return remove();
        if (pending_.empty()) return;
        if (!file_.is_open() && !begin_file()) return;
        if (!file_.append(pending_)) return fail(std::strerror(errno));
        pending_.clear();
        unsynced_ = true;
    }
    bool unsynced() const { return unsynced_; }
    std::string path() const { return file_.is_open() ? file_.path() : std::string(); }
    void sync() {
        if (!unsynced_) return;
        unsynced_ = false;
        if (!file_.sync()) fail(std::strerror(errno));
    }
    void remove() {
        pending_.clear();
        file_.remove();
        unsynced_ = false;
    }
    /// Takes over `file`, whose changes lead to the buffer's text as it is now.
    void adopt(JournalFile& file) {
        pending_.clear();
        file_.take(file);
        off_ = false;
        unsynced_ = false;
    }
    int paused = 0;  // pauses may nest

private:
    /// Adds a change to the block, unless the buffer keeps no journal now.
    template <class Append>
    void record(Append append) {
        if (!journals_on || off_ || paused > 0) return;
        // The first change since the text was its file's: the journal holds the whole text
        // when that was empty.
        if (!file_.is_open() && pending_.empty()) whole_text_ = bp_->header->next() == bp_->header;
        try {
            append();
        } catch (const std::bad_alloc&) {
            fail(std::strerror(ENOMEM));
        }
    }

    /// Creates the journal, its header in front of the block.
    bool begin_file() {
        if (state_folder().empty()) {
            fail("neither XDG_STATE_HOME nor HOME is a full path");
            return false;
        }
        JournalHeader header;
        header.file_name = bp_->file_name;
        if (!header.file_name.empty()) {
            header.file_path = absolute_path(host_path(bp_->file_name));
        }
        header.buffer_name = bp_->name;
        header.stamp = bp_->stamp;
        header.format = bp_->format;
        header.whole_text = whole_text_;
        const std::string path = journal_path(header.file_path, bp_->name);
        if (path.empty() || !file_.create(path)) {
            fail(std::strerror(errno));
            return false;
        }
        std::string head;
        append_journal_header(head, header);
        pending_.insert(0, head);
        return true;
    }

    /// Stops journaling the buffer. What the journal holds is left, locked: it is all there is
    /// to recover should the editor end now, and goes when the buffer is saved.
    void fail(const char* reason) {
        off_ = true;
        pending_.clear();
        pending_.shrink_to_fit();
        unsynced_ = false;
        if (!failure_told && failure_to_tell[0] == '\0') {
            std::snprintf(failure_to_tell, sizeof failure_to_tell, "%s", reason);
        }
    }

    Buffer* bp_;
    std::uint64_t file_state_;  // the history's number for the file's text
    std::string pending_;
    JournalFile file_;
    bool whole_text_ = false;
    bool unsynced_ = false;
    bool off_ = false;
};

BufferJournal* journal_of(const Buffer* bp) {
    if (bp->history == nullptr) return nullptr;
    return dynamic_cast<BufferJournal*>(bp->history->log());
}

template <class Act>
void for_each_journal(Act act) {
    for (Buffer* bp = editor.buffer_list; bp != nullptr; bp = bp->next) {
        if (BufferJournal* journal = journal_of(bp)) act(*journal);
    }
}

}  // namespace

void enable_journals(bool on) {
    journals_on = on;
    set_before_update(on ? write_journals : nullptr);
}

bool journals_enabled() {
    return journals_on;
}

void attach_journal(Buffer* bp) {
    if (bp->history == nullptr) return;
    // Without memory for it the buffer goes without a journal, as after any other failure.
    bp->history->set_log(std::unique_ptr<ChangeLog>(new (std::nothrow) BufferJournal(bp)));
}

void write_journals() {
    for_each_journal([](BufferJournal& journal) { journal.write(); });
    if (failure_to_tell[0] != '\0') {
        write_message("[Journal off: %s]", failure_to_tell);
        failure_to_tell[0] = '\0';
        failure_told = true;
    }
}

bool journals_unsynced() {
    bool unsynced = false;
    for_each_journal(
        [&](const BufferJournal& journal) { unsynced = unsynced || journal.unsynced(); });
    return unsynced;
}

void sync_journals() {
    for_each_journal([](BufferJournal& journal) { journal.sync(); });
}

void journal_text_is_file(Buffer* bp) {
    if (BufferJournal* journal = journal_of(bp)) journal->text_is_file();
}

std::string journal_file_of(const Buffer* bp) {
    const BufferJournal* journal = journal_of(bp);
    return journal != nullptr ? journal->path() : std::string();
}

void remove_journal(Buffer* bp) {
    if (BufferJournal* journal = journal_of(bp)) journal->remove();
}

void remove_all_journals() {
    for_each_journal([](BufferJournal& journal) { journal.remove(); });
}

void adopt_journal(Buffer* bp, JournalFile& file) {
    if (BufferJournal* journal = journal_of(bp)) journal->adopt(file);
}

JournalPause::JournalPause(Buffer* bp) : bp_(bp) {
    if (BufferJournal* journal = journal_of(bp_)) ++journal->paused;
}

JournalPause::~JournalPause() {
    if (BufferJournal* journal = journal_of(bp_)) --journal->paused;
}

void reset_journals() {
    enable_journals(false);
    failure_to_tell[0] = '\0';
    failure_told = false;
}

}  // namespace pelmo
