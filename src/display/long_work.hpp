// Work that may run long: reading a big file, a count in the millions. Once it has run for about
// a second it shows on the message line how far it has come, and a ^G typed meanwhile stops it at
// its next safe point. Neither costs a system call per step: the clock, which the kernel serves
// without one, is read only every few hundred steps, and the keyboard asked at most ten times a
// second.
#pragma once

namespace pelmo {

class LongWork {
public:
    /// `what` names the work on the message line and `unit` what it counts; `total` is the count
    /// it will reach, 0 when unknown.
    LongWork(const char* what, const char* unit, long long total);
    ~LongWork();
    LongWork(const LongWork&) = delete;
    LongWork& operator=(const LongWork&) = delete;

    /// The work has come to `done`. True to go on; false once ^G has been typed, for this work
    /// and for every work around it, and "[Aborted]" is then on the message line.
    bool go_on(long long done) {
        if (stopped) return false;
        if ((++steps_ & (LOOK_EVERY - 1)) != 0 && done - looked_at_ < LOOK_AFTER_DONE) return true;
        return look(done);
    }

private:
    static constexpr unsigned LOOK_EVERY = 256;
    // A step may stand for much work (a read of a big block): a big stride is looked at anyway.
    static constexpr long long LOOK_AFTER_DONE = 1 << 20;
    // The keyboard is asked at the first look, so that even short work can be stopped.
    static constexpr long long KEYS_EVERY_MS = 100;

    bool look(long long done);
    void show(long long done) const;

    // Set by a ^G during any work, and cleared when the outermost work ends.
    static bool stopped;
    static int depth;

    const char* what_;
    const char* unit_;
    long long total_;
    long long start_ms_;
    long long keys_looked_ms_;
    long long shown_ms_ = 0;
    long long looked_at_ = 0;
    unsigned steps_ = 0;
    bool shown_ = false;
    unsigned shown_serial_ = 0;  // the message line's, when the count was shown
};

}  // namespace pelmo
