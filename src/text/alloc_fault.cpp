/*
 * Keeps for each allocation site how many allocations still pass and how many then fail, plus one
 * flag that is set while any site has failures left. allocation_fails tests that flag first, so
 * next_fails is reached only while some site is armed.
 */
#include "text/alloc_fault.hpp"

#include <array>

namespace pelmo {

namespace {

struct SiteFailures {
    int pass = 0;
    int count = 0;  // FAIL_EVERY: no end
};

constexpr std::size_t SITE_COUNT = static_cast<std::size_t>(AllocationSite::LINE_INDEX) + 1;
std::array<SiteFailures, SITE_COUNT> sites;

SiteFailures& failures_of(AllocationSite site) {
    return sites[static_cast<std::size_t>(site)];
}

bool any_site_armed() {
    for (const SiteFailures& s : sites) {
        if (s.count != 0) return true;
    }
    return false;
}

}  // namespace

namespace alloc_fault_detail {

bool armed = false;

bool next_fails(AllocationSite site) {
    SiteFailures& s = failures_of(site);
    if (s.count == 0) return false;
    if (s.pass > 0) {
        --s.pass;
        return false;
    }
    // A positive count runs down and disarms the site at zero. FAIL_EVERY is negative, so it never
    // reaches zero and the site keeps failing until it is reset.
    if (s.count > 0 && --s.count == 0) armed = any_site_armed();
    return true;
}

}  // namespace alloc_fault_detail

void fail_allocations(AllocationSite site, int pass, int count) {
    failures_of(site) = SiteFailures{pass, count};
    alloc_fault_detail::armed = any_site_armed();
}

void stop_allocation_failures() {
    sites.fill(SiteFailures{});
    alloc_fault_detail::armed = false;
}

}  // namespace pelmo
