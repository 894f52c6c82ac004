// Running out of memory on demand. Every allocation that may end in "Out of memory" (line
// storage, the kill buffer, buffer and window records, the line index) asks here first, so that a
// test can make exactly the allocation it chooses fail and watch the editor take its out-of-memory
// path. When no failure is asked for, the question costs one well-predicted branch.
#pragma once

#include <new>

namespace pelmo {

enum class AllocationSite { LINE, KILL, BUFFER, WINDOW, HISTORY, LINE_INDEX };

namespace alloc_fault_detail {
extern bool armed;
bool next_fails(AllocationSite site);
}  // namespace alloc_fault_detail

/// Whether the allocation about to be made at `site` is to fail as if memory had run out.
inline bool allocation_fails(AllocationSite site) {
    return alloc_fault_detail::armed && alloc_fault_detail::next_fails(site);
}

/// A new record with its fields' initial values, or nullptr when memory runs out.
template <class Record>
Record* new_record(AllocationSite site) {
    if (allocation_fails(site)) return nullptr;
    return new (std::nothrow) Record;
}

/// A `count` for `fail_allocations`: every allocation after the passed ones fails.
inline constexpr int FAIL_EVERY = -1;

/// From now on the next `pass` allocations at `site` succeed and the `count` after them fail
/// (all of them with FAIL_EVERY); then the site allocates normally again.
void fail_allocations(AllocationSite site, int pass, int count);

/// Every site allocates normally again.
void stop_allocation_failures();

}  // namespace pelmo
