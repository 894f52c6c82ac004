// Searching for a string forward and backward.
#pragma once

namespace pelmo {

int search_forward(int f, int n);
int search_reverse(int f, int n);

}  // namespace pelmo
