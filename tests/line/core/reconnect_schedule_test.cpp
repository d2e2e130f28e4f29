// The TCP client's reconnect schedule on a fake clock: the waits double from
// 1 s up to 30 s over failures in a row, a success starts them over, one
// failure reported twice waits once, and nothing is due once stopped.
#include "line/core/reconnect_schedule.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using TimePoint = ReconnectSchedule::TimePoint;

// A clock that moves only when the test moves it.
struct FakeClock {
    TimePoint now{seconds(1000)};
    void Advance(milliseconds d) { now += d; }
};

TEST(ReconnectScheduleTest, WaitsDoubleFromOneSecondUpToThirtyOverFailuresInARow)
{
    FakeClock clock;
    ReconnectSchedule schedule;
    std::vector<int> waits;
    for (int i = 0; i < 9; ++i) {
        schedule.Failed(clock.now);
        ASSERT_TRUE(schedule.Waiting());
        waits.push_back(schedule.SecondsLeft(clock.now));
        // Due exactly at the end of its wait, not a millisecond before.
        clock.Advance(seconds(waits.back()) - milliseconds(1));
        EXPECT_FALSE(schedule.Due(clock.now)) << "failure " << i + 1;
        clock.Advance(milliseconds(1));
        EXPECT_TRUE(schedule.Due(clock.now)) << "failure " << i + 1;
        schedule.Started();
        EXPECT_TRUE(schedule.Connecting());
        EXPECT_FALSE(schedule.Due(clock.now));
    }
    EXPECT_EQ(waits, (std::vector<int>{1, 2, 4, 8, 16, 30, 30, 30, 30}));
}

TEST(ReconnectScheduleTest, AConnectionStartsTheWaitsOverAtOneSecond)
{
    FakeClock clock;
    ReconnectSchedule schedule;
    for (int i = 0; i < 4; ++i) {
        schedule.Failed(clock.now);
        clock.Advance(seconds(40));
        schedule.Started();
    }
    EXPECT_EQ(schedule.Failures(), 4);
    schedule.Connected();
    EXPECT_FALSE(schedule.Active());

    schedule.Failed(clock.now);
    EXPECT_EQ(schedule.SecondsLeft(clock.now), 1);
}

TEST(ReconnectScheduleTest, AFailureReportedTwiceWhileWaitingWaitsOnce)
{
    // A lookup that fails gives an error event and a disconnect event.
    FakeClock clock;
    ReconnectSchedule schedule;
    schedule.Failed(clock.now);
    const TimePoint due = schedule.DueAt();
    clock.Advance(milliseconds(300));
    schedule.Failed(clock.now);
    EXPECT_EQ(schedule.DueAt(), due);
    EXPECT_EQ(schedule.Failures(), 1);
}

TEST(ReconnectScheduleTest, SecondsLeftCountDownRoundedUp)
{
    FakeClock clock;
    ReconnectSchedule schedule;
    for (int i = 0; i < 3; ++i) { // the third failure waits 4 s
        schedule.Failed(clock.now);
        clock.now = schedule.DueAt();
        schedule.Started();
    }
    schedule.Failed(clock.now);
    ASSERT_EQ(schedule.SecondsLeft(clock.now), 8);
    const std::vector<std::pair<milliseconds, int>> steps = {{milliseconds(1), 8},
                                                             {milliseconds(998), 8},
                                                             {milliseconds(1), 7},
                                                             {milliseconds(6500), 1},
                                                             {milliseconds(500), 0}};
    for (const auto &[step, left] : steps) {
        clock.Advance(step);
        EXPECT_EQ(schedule.SecondsLeft(clock.now), left);
    }
}

TEST(ReconnectScheduleTest, StoppedNothingIsDueAndTheWaitsStartOver)
{
    FakeClock clock;
    ReconnectSchedule schedule;
    schedule.Failed(clock.now);
    clock.Advance(seconds(1));
    schedule.Started();
    schedule.Failed(clock.now);
    schedule.Stop();
    clock.Advance(seconds(60));
    EXPECT_FALSE(schedule.Active());
    EXPECT_FALSE(schedule.Due(clock.now));
    EXPECT_EQ(schedule.SecondsLeft(clock.now), 0);

    schedule.Failed(clock.now);
    EXPECT_EQ(schedule.SecondsLeft(clock.now), 1);
}

} // namespace
