// Replacing a string, with or without a question at each match.
#pragma once

namespace pelmo {

/// The body of both replace commands: from the dot to the buffer's end, at most n matches
/// when an argument was given, each replaced unless `query` asks and the answer skips it.
int replace_matches(bool query, int f, int n);

int replace_string(int f, int n);
int query_replace_string(int f, int n);

}  // namespace pelmo
