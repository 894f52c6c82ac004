#include "display/long_work.hpp"

#include <ctime>

#include "display/message.hpp"
#include "display/terminal.hpp"

namespace pelmo {

namespace {

constexpr long long SHOW_AFTER_MS = 1000;
constexpr long long SHOW_EVERY_MS = 250;

/// The coarse clock is read without a system call; its few milliseconds of grain do here.
long long now_ms() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return now.tv_sec * 1000LL + now.tv_nsec / 1'000'000;
}

}  // namespace

bool LongWork::stopped = false;
int LongWork::depth = 0;

LongWork::LongWork(const char* what, const char* unit, long long total)
    : what_(what),
      unit_(unit),
      total_(total),
      start_ms_(now_ms()),
      keys_looked_ms_(start_ms_ - KEYS_EVERY_MS) {
    ++depth;
}

LongWork::~LongWork() {
    // The count shown is no news once the work is over; a message written since may be.
    if (shown_ && message_serial() == shown_serial_) erase_message();
    if (--depth == 0) stopped = false;
}

bool LongWork::look(long long done) {
    looked_at_ = done;
    const long long now = now_ms();
    if (now - keys_looked_ms_ >= KEYS_EVERY_MS) {
        keys_looked_ms_ = now;
        if (term().take_abort_key()) {
            stopped = true;
            term().beep();
            write_message("[Aborted]");
            return false;
        }
    }
    if (now - start_ms_ >= SHOW_AFTER_MS && now - shown_ms_ >= SHOW_EVERY_MS) {
        shown_ms_ = now;
        shown_ = true;
        show(done);
        shown_serial_ = message_serial();
    }
    return true;
}

void LongWork::show(long long done) const {
    if (total_ > 0) {
        // A file may grow while it is read: the share stops at all of it.
        const long long percent = done < total_ ? done * 100 / total_ : 100;
        write_message("[%s: %D of %D %s, %D%%]", what_, done, total_, unit_, percent);
    } else {
        write_message("[%s: %D %s]", what_, done, unit_);
    }
}

}  // namespace pelmo
