#include "memo/document/arrival_clock.h"

#include <climits>
#include <cstring>
#include <ctime>

namespace history {

namespace {

Millis ClockMillis(clockid_t clock)
{
    timespec ts{};
    clock_gettime(clock, &ts);
    return Millis(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

} // namespace

ArrivalClock::ArrivalClock()
    : ArrivalClock([] { return ClockMillis(CLOCK_REALTIME); }, [] { return ClockMillis(CLOCK_MONOTONIC); })
{
}

ArrivalClock::ArrivalClock(std::function<Millis()> wall, std::function<Millis()> steady)
    : wall_(std::move(wall)), steady_(std::move(steady))
{
}

Millis ArrivalClock::Now()
{
    const Millis wall = wall_();
    const Millis steady = steady_();
    Millis stamp;
    if (started_ && wall < last_) {
        // Set back: go on from the last stamp at the steady clock's pace until
        // the wall clock passes the stamps again.
        stamp = steady + skew_ < last_ ? last_ : steady + skew_;
    } else {
        stamp = wall;
        skew_ = wall - steady;
        started_ = true;
    }
    last_ = stamp;
    lastSteady_ = steady;
    return stamp;
}

Millis ArrivalClock::FromSteady(Millis steadyMs)
{
    const Millis now = Now();
    Millis stamp = steadyMs < lastSteady_ ? now - (lastSteady_ - steadyMs) : now;
    if (stamp < lastFromSteady_)
        stamp = lastFromSteady_;
    lastFromSteady_ = stamp;
    return stamp;
}

void AppendClockText(Millis time, std::string &out)
{
    // Saves and logs ask per line: the local time changes once a second.
    thread_local Millis cachedSecond = LLONG_MIN;
    thread_local char cachedText[8];
    Millis second = time / 1000, ms = time % 1000;
    if (ms < 0) {
        ms += 1000;
        --second;
    }
    if (second != cachedSecond) {
        const time_t t = time_t(second);
        tm local{};
        if (!localtime_r(&t, &local))
            std::memset(&local, 0, sizeof local);
        const int parts[3] = {local.tm_hour, local.tm_min, local.tm_sec};
        for (int i = 0; i < 3; ++i) {
            cachedText[i * 3] = char('0' + parts[i] / 10 % 10);
            cachedText[i * 3 + 1] = char('0' + parts[i] % 10);
            if (i < 2)
                cachedText[i * 3 + 2] = ':';
        }
        cachedSecond = second;
    }
    char text[12];
    std::memcpy(text, cachedText, 8);
    text[8] = '.';
    text[9] = char('0' + ms / 100);
    text[10] = char('0' + ms / 10 % 10);
    text[11] = char('0' + ms % 10);
    out.append(text, 12);
}

std::string ClockText(Millis time)
{
    std::string out;
    AppendClockText(time, out);
    return out;
}

} // namespace history
