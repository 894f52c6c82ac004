// Replacing a string, with or without a question at each match.
#pragma once

namespace pelmo {

int replace_string(int f, int n);
int query_replace_string(int f, int n);

}  // namespace pelmo
