// The fuzzer's check of the journals. When an input ends, each buffer's journal is read back and
// replayed onto the text it began from (its file as it was read, or nothing), and the result must
// be the buffer's text, byte for byte.
#pragma once

namespace pelmo::fuzz {

/// Replays every buffer's journal; reports a finding when a text differs or a journal is damaged.
void check_journals();

}  // namespace pelmo::fuzz
