#include "line/core/reconnect_schedule.h"

#include <algorithm>

std::chrono::seconds ReconnectSchedule::DelayAfter(int failures)
{
    // Doubling stops well before the shift could overflow.
    const int doublings = std::clamp(failures - 1, 0, 5);
    return std::min(kFirstDelay * (1 << doublings), kLongestDelay);
}

void ReconnectSchedule::Failed(TimePoint now)
{
    if (state_ == State::Waiting)
        return;
    ++failures_;
    due_ = now + DelayAfter(failures_);
    state_ = State::Waiting;
}

void ReconnectSchedule::Started()
{
    if (state_ == State::Waiting)
        state_ = State::Connecting;
}

void ReconnectSchedule::Connected()
{
    state_ = State::Idle;
    failures_ = 0;
}

void ReconnectSchedule::Stop()
{
    state_ = State::Idle;
    failures_ = 0;
}

int ReconnectSchedule::SecondsLeft(TimePoint now) const
{
    if (!Waiting() || now >= due_)
        return 0;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(due_ - now).count();
    return static_cast<int>((ms + 999) / 1000);
}
