// When the TCP client connects again after its connection was lost or an
// attempt failed: 1 s after the first failure, then 2, 4, 8, 16 s, and 30 s
// from then on, until an attempt connects or the operator stops it.
//
// Times come from the caller (the steady clock in the window, a fake one in
// tests); the window looks at Due() on a timer and starts the attempt.
//
//   schedule.Failed(now);               // lost, or an attempt failed: wait
//   if (schedule.Due(now)) { schedule.Started(); Connect(); }
//   schedule.Connected();               // the next failure waits 1 s again
#pragma once

#include <chrono>

class ReconnectSchedule {
public:
    using Clock = std::chrono::steady_clock;
    using TimePoint = Clock::time_point;

    static constexpr std::chrono::seconds kFirstDelay{1};
    static constexpr std::chrono::seconds kLongestDelay{30};

    // The connection was lost, or the attempt under way failed, at now: the
    // next attempt is due after the delay for this many failures in a row.
    // While an attempt is already waiting this changes nothing (one failure
    // may be reported twice, as an error and as a disconnect).
    void Failed(TimePoint now);
    // The attempt that was due has been started.
    void Started();
    // An attempt connected: idle, and the next failure starts from 1 s.
    void Connected();
    // The operator stopped it: idle, nothing due, the delays start over.
    void Stop();

    // Waiting for an attempt, or an attempt under way.
    bool Active() const { return state_ != State::Idle; }
    bool Waiting() const { return state_ == State::Waiting; }
    bool Connecting() const { return state_ == State::Connecting; }
    // An attempt is due at now.
    bool Due(TimePoint now) const { return Waiting() && now >= due_; }
    TimePoint DueAt() const { return due_; }
    // Whole seconds until the attempt, rounded up; 0 once it is due.
    int SecondsLeft(TimePoint now) const;
    // Failures in a row since the last connection.
    int Failures() const { return failures_; }
    // The wait after n failures in a row (n >= 1).
    static std::chrono::seconds DelayAfter(int failures);

private:
    enum class State { Idle, Waiting, Connecting };
    State state_ = State::Idle;
    TimePoint due_{};
    int failures_ = 0;
};
