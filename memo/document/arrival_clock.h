// When received bytes arrived: the wall clock at millisecond resolution, made
// so that it never runs backwards within one history, and the clock text the
// time gutter, the saved files and the log print.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace history {

// Milliseconds since the Unix epoch (UTC).
using Millis = int64_t;

// Stamps arrivals.  It follows the wall clock while the wall clock moves
// forward (a clock set ahead shows at once); when the wall clock is set back,
// stamps go on from the last one at the steady clock's pace, so that a
// history's times never decrease.  While bytes keep coming they stay ahead of
// the wall clock by what it was set back; it is followed again once it passes
// the last stamp (after a quiet time longer than the step back, at once).
class ArrivalClock {
public:
    // The system's clocks (CLOCK_REALTIME, CLOCK_MONOTONIC).
    ArrivalClock();
    // For tests: both in milliseconds.
    ArrivalClock(std::function<Millis()> wall, std::function<Millis()> steady);

    Millis Now();
    // The stamp of a moment the steady clock (CLOCK_MONOTONIC) read steadyMs,
    // a little while ago (when a driver took bytes from the device): now's
    // stamp less the time since.  Stamps given this way never decrease.
    Millis FromSteady(Millis steadyMs);

private:
    std::function<Millis()> wall_, steady_;
    bool started_ = false;
    Millis skew_ = 0; // stamp = steady + skew_
    Millis last_ = 0;
    Millis lastSteady_ = 0;     // the steady reading behind last_
    Millis lastFromSteady_ = 0; // the last stamp FromSteady gave
};

// "HH:MM:SS.mmm" in local time: 12 characters, appended to out.
void AppendClockText(Millis time, std::string &out);
std::string ClockText(Millis time);

} // namespace history
