// "Repeat every … ms": which ticks send, which are skipped, when it stops.
#include "send/core/repeat_gate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Tick = RepeatGate::Tick;

// One step of a run: a tick (line alive or not), a send's end, a toggle.
struct Step {
    enum Kind { TickAlive, TickClosed, Left, Failed, Off, On } kind;
    Tick expected = Tick::Send; // for ticks
};

struct Case {
    const char *name;
    std::vector<Step> steps;
    bool runningAfter;
};

class RepeatRuns : public testing::TestWithParam<Case> {};

TEST_P(RepeatRuns, TicksFollowTheSendsAndTheLine)
{
    RepeatGate gate;
    gate.Start();
    int index = 0;
    for (const Step &step : GetParam().steps) {
        SCOPED_TRACE("step " + std::to_string(index++));
        switch (step.kind) {
        case Step::TickAlive:
        case Step::TickClosed: {
            const Tick tick = gate.OnTick(step.kind == Step::TickAlive);
            EXPECT_EQ(tick, step.expected);
            if (tick == Tick::Send)
                gate.SendStarted();
            break;
        }
        case Step::Left:
            gate.SendEnded(true);
            break;
        case Step::Failed:
            gate.SendEnded(false);
            break;
        case Step::Off:
            gate.Stop();
            break;
        case Step::On:
            gate.Start();
            break;
        }
    }
    EXPECT_EQ(gate.Running(), GetParam().runningAfter);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RepeatRuns,
    testing::Values(Case{"EachTickSendsOnceThePreviousLeft",
                         {{Step::TickAlive, Tick::Send}, {Step::Left}, {Step::TickAlive, Tick::Send}, {Step::Left}},
                         true},
                    Case{"ATickWhilePreviousIsPendingIsSkipped",
                         {{Step::TickAlive, Tick::Send},
                          {Step::TickAlive, Tick::Skip},
                          {Step::TickAlive, Tick::Skip},
                          {Step::Left},
                          {Step::TickAlive, Tick::Send}},
                         true},
                    Case{"AFailedSendStopsIt",
                         {{Step::TickAlive, Tick::Send}, {Step::Failed}, {Step::TickAlive, Tick::Stop}},
                         false},
                    Case{"AClosedLineStopsIt",
                         {{Step::TickAlive, Tick::Send}, {Step::Left}, {Step::TickClosed, Tick::Stop}},
                         false},
                    Case{"AClosedLineStopsItEvenWhileASendIsPending",
                         {{Step::TickAlive, Tick::Send}, {Step::TickClosed, Tick::Stop}},
                         false},
                    Case{"ToggledOffItStops",
                         {{Step::TickAlive, Tick::Send}, {Step::Left}, {Step::Off}, {Step::TickAlive, Tick::Stop}},
                         false},
                    // Turned off and on while a send is still on its way: the new run
                    // still waits for it, so that nothing overtakes it.
                    Case{"ToggledBackOnStillWaitsForTheSendOnItsWay",
                         {{Step::TickAlive, Tick::Send},
                          {Step::Off},
                          {Step::On},
                          {Step::TickAlive, Tick::Skip},
                          {Step::Left},
                          {Step::TickAlive, Tick::Send}},
                         true}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(RepeatCounts, SentAndSkippedTicksAreCountedPerRun)
{
    RepeatGate gate;
    gate.Start();
    ASSERT_EQ(gate.OnTick(true), Tick::Send);
    gate.SendStarted();
    EXPECT_EQ(gate.OnTick(true), Tick::Skip);
    EXPECT_EQ(gate.OnTick(true), Tick::Skip);
    EXPECT_TRUE(gate.SendEnded(true));
    EXPECT_EQ(gate.Sent(), 1u);
    EXPECT_EQ(gate.Skipped(), 2u);
    gate.Start();
    EXPECT_EQ(gate.Skipped(), 0u);
}

} // namespace
