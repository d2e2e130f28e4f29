// The arrival clock follows the wall clock forward and never runs backwards
// when the wall clock is set back; the clock text is local time with
// milliseconds.
#include <cstdlib>
#include <ctime>
#include <string>

#include <gtest/gtest.h>

#include "memo/document/arrival_clock.h"

using history::AppendClockText;
using history::ArrivalClock;
using history::ClockText;
using history::Millis;

namespace {

struct FakeClocks {
    Millis wall = 1'700'000'000'000;
    Millis steady = 5'000;
    void Pass(Millis ms)
    {
        wall += ms;
        steady += ms;
    }
    ArrivalClock Make()
    {
        return ArrivalClock([this] { return wall; }, [this] { return steady; });
    }
};

TEST(ArrivalClock, FollowsTheWallClockAndASetAheadAtOnce)
{
    FakeClocks c;
    ArrivalClock clock = c.Make();
    EXPECT_EQ(clock.Now(), c.wall);
    c.Pass(7);
    EXPECT_EQ(clock.Now(), c.wall);
    EXPECT_EQ(clock.Now(), c.wall); // the same millisecond twice
    c.wall += 3'600'000;            // set ahead an hour
    EXPECT_EQ(clock.Now(), c.wall);
}

// A driver timed its pieces on the steady clock before the window got them:
// each gets the stamp of its own moment, not the moment it was handed over.
TEST(ArrivalClock, APieceTimedOnTheSteadyClockGetsTheStampOfItsMoment)
{
    FakeClocks c;
    ArrivalClock clock = c.Make();
    const Millis firstRead = c.steady;
    const Millis firstWall = c.wall;
    c.Pass(5);
    const Millis secondRead = c.steady;
    c.Pass(12); // the window gets both 12 ms after the second read
    EXPECT_EQ(clock.FromSteady(firstRead), firstWall);
    EXPECT_EQ(clock.FromSteady(secondRead), firstWall + 5);
    // A moment not yet passed, or one before the last piece given, never
    // makes the stamps run backwards or ahead of now.
    EXPECT_EQ(clock.FromSteady(c.steady + 40), c.wall);
    EXPECT_EQ(clock.FromSteady(firstRead), c.wall);
}

TEST(ArrivalClock, AWallClockSetBackNeverMakesTimesRunBackwards)
{
    FakeClocks c;
    ArrivalClock clock = c.Make();
    c.Pass(100);
    const Millis before = clock.Now();
    c.wall -= 60'000; // set back a minute
    EXPECT_EQ(clock.Now(), before);
    c.Pass(250);
    EXPECT_EQ(clock.Now(), before + 250) << "goes on at the steady pace";
    // While bytes keep coming, stamps stay ahead of the wall clock by what it
    // was set back, at the steady pace, until it passes them (set ahead here).
    for (int i = 1; i <= 70; ++i) {
        c.Pass(1'000);
        ASSERT_EQ(clock.Now(), before + 250 + i * 1'000);
    }
    c.wall += 120'000;
    EXPECT_EQ(clock.Now(), c.wall);
    // After a quiet time longer than the step back, the wall clock is followed at once.
    const Millis last = clock.Now();
    c.wall -= 500;
    c.Pass(2'000);
    EXPECT_EQ(clock.Now(), c.wall);
    EXPECT_GT(c.wall, last);
    // Set back twice in a row, the second time further.
    c.wall -= 10;
    const Millis a = clock.Now();
    c.wall -= 5'000;
    c.steady += 3;
    EXPECT_EQ(clock.Now(), a + 3);
}

TEST(ArrivalClock, TheSystemClockIsNearTheWallClock)
{
    ArrivalClock clock;
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    const Millis wall = Millis(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
    const Millis first = clock.Now();
    EXPECT_GE(first, wall);
    EXPECT_LE(first - wall, 60'000);
    EXPECT_GE(clock.Now(), first);
}

// Local time, cached per second: the milliseconds change within a second, the
// rest with the second; times before 1970 and zones east and west.
TEST(ClockText, IsLocalTimeWithMilliseconds)
{
    const char *saved = std::getenv("TZ");
    const std::string savedZone = saved ? saved : "";
    struct Case {
        const char *zone;
        Millis time;
        const char *text;
    } cases[] = {
        {"UTC0", 0, "00:00:00.000"},
        {"UTC0", 999, "00:00:00.999"},
        {"UTC0", 1'000, "00:00:01.000"},
        {"UTC0", 1'700'000'000'123, "22:13:20.123"},
        {"UTC0", -1, "23:59:59.999"},
        {"CST-8", 1'700'000'000'123, "06:13:20.123"},
        {"CST-8", 1'700'000'000'124, "06:13:20.124"},
        {"EST5", 1'700'000'001'005, "17:13:21.005"},
    };
    for (const Case &c : cases) {
        setenv("TZ", c.zone, 1);
        tzset();
        EXPECT_EQ(ClockText(c.time), c.text) << c.zone << " " << c.time;
    }
    std::string out = "x";
    setenv("TZ", "UTC0", 1);
    tzset();
    AppendClockText(61'002, out);
    EXPECT_EQ(out, "x00:01:01.002");
    if (saved)
        setenv("TZ", savedZone.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

} // namespace
