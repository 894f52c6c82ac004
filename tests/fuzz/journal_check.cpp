#include "journal_check.hpp"

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "buffers/buffer.hpp"
#include "files/buffer_journal.hpp"
#include "files/file_commands.hpp"
#include "files/file_io.hpp"
#include "files/journal.hpp"
#include "fuzz_terminal.hpp"
#include "text/records.hpp"

namespace pelmo::fuzz {

namespace {

/// What saving the buffer would write. It is what the text must come back as: an empty last line
/// in a file whose last line has no line end is no line at all once read back.
std::string written_text(const Buffer* bp) {
    WrittenForm form(bp->format);
    std::string text;
    for (const Line* lp = bp->header->next(); lp != bp->header; lp = lp->next()) {
        text += form.before_line();
        text.append(reinterpret_cast<const char*>(lp->text()), static_cast<std::size_t>(lp->used));
    }
    text += form.file_end();
    return text;
}

std::string file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

/// Rebuilds the text of `bp` from its journal `data` in a buffer of its own and compares.
void check_journal(const Buffer* bp, const std::string& data, int number) {
    const JournalContents contents = read_journal(data);
    const std::string name = bp->name;
    if (!contents.has_header || contents.dropped != 0) {
        report_finding("the journal of " + name + " is damaged");
        return;
    }
    const JournalHeader& header = contents.header;
    // The file it began from must be there as it was read.
    if (!header.whole_text &&
        (header.file_name.empty() || file_stamp(header.file_name.c_str()) != header.stamp)) {
        return;
    }
    Buffer* rebuilt = lookup_buffer(("journal " + std::to_string(number)).c_str(), true, 0);
    if (rebuilt == nullptr || switch_buffer(rebuilt) != TRUE) return;
    if (!header.whole_text && load_buffer_file(header.file_name.c_str()) != TRUE) return;
    if (restore_journal_base(header) != TRUE) return;
    rebuilt->modes = 0;
    const std::size_t made = replay_journal(contents.changes);
    if (made < contents.changes.size()) {
        const JournalChange& change = contents.changes[made];
        report_finding("change " + std::to_string(made) + " of the journal of " + name + " (" +
                       static_cast<char>(change.kind) + " at line " + std::to_string(change.line) +
                       ", offset " + std::to_string(change.offset) +
                       ") does not fit the text it began from");
    } else if (written_text(rebuilt) != written_text(bp)) {
        report_finding("replaying the journal of " + name + " did not give its text");
    }
}

}  // namespace

void check_journals() {
    write_journals();
    std::vector<std::pair<const Buffer*, std::string>> journaled;
    for (const Buffer* bp = editor.buffer_list; bp != nullptr; bp = bp->next) {
        const std::string path = journal_file_of(bp);
        if (!path.empty()) journaled.emplace_back(bp, file_bytes(path));
    }
    // The rebuilding is not journaled itself.
    enable_journals(false);
    int number = 0;
    for (const auto& [bp, data] : journaled) check_journal(bp, data, ++number);
}

}  // namespace pelmo::fuzz
