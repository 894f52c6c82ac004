// The region between dot and mark, and the commands that kill, copy and change its case.
#pragma once

#include "text/records.hpp"

namespace pelmo {

/// The region of the current window: TRUE, or FALSE after a message when there is no mark.
int compute_region(Region& region);

int kill_region(int f, int n);
int copy_region(int f, int n);
int case_region_upper(int f, int n);
int case_region_lower(int f, int n);

}  // namespace pelmo
