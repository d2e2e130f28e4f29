// The reopen watcher on a fake clock and a fake file system: a device whose
// name goes away is reopened at the first look after it is back; one whose
// name stays waits out a hold-off that grows while it keeps failing; a failed
// reopen is tried again; the stable name is the by-id entry of the same
// device where there is one.  One case runs against the real file system.
#include "line/core/reopen_watcher.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using TimePoint = ReopenWatcher::TimePoint;

// Links (name -> target) and devices; a path exists when it is a device or a
// link whose chain ends at one.
class FakeProbe : public DeviceProbe {
public:
    std::set<std::string> devices;
    std::map<std::string, std::string> links;
    mutable int looks = 0;

    std::string RealPath(const std::string &path) const override
    {
        ++looks;
        std::string at = path;
        for (int hops = 0; hops < 16; ++hops) {
            auto link = links.find(at);
            if (link == links.end())
                return devices.count(at) ? at : std::string();
            at = link->second;
        }
        return {};
    }
    std::vector<std::string> List(const std::string &dir) const override
    {
        std::vector<std::string> names;
        for (const auto &[name, target] : links)
            if (name.rfind(dir + "/", 0) == 0)
                names.push_back(name.substr(dir.size() + 1));
        // Unsorted on purpose: the probe promises no order.
        std::reverse(names.begin(), names.end());
        return names;
    }
};

struct FakeClock {
    TimePoint now{seconds(5000)};
    void Advance(milliseconds d) { now += d; }
};

const std::string kById = "/dev/serial/by-id";
const std::string kAdapter = kById + "/usb-FTDI_FT232R_A600-if00-port0";

class ReopenWatcherTest : public testing::Test {
protected:
    FakeProbe fs;
    FakeClock clock;
    ReopenWatcher watcher{fs};

    // Polls as the window does until the watcher says to reopen, at most
    // `limit`; how long that took, or nullopt.
    std::optional<milliseconds> PollUntilReopen(milliseconds limit)
    {
        const TimePoint start = clock.now;
        while (clock.now - start <= limit) {
            if (watcher.ShouldReopen(clock.now))
                return std::chrono::duration_cast<milliseconds>(clock.now - start);
            clock.Advance(ReopenWatcher::kPollInterval);
        }
        return std::nullopt;
    }
};

TEST_F(ReopenWatcherTest, ADeviceThatWentAwayIsReopenedAtTheFirstLookAfterItIsBack)
{
    fs.devices.insert("/dev/ttyUSB0");
    fs.links[kAdapter] = "/dev/ttyUSB0";
    watcher.Opened(kAdapter);
    fs.links.erase(kAdapter); // unplugged
    fs.devices.erase("/dev/ttyUSB0");
    watcher.Lost(clock.now);
    EXPECT_FALSE(PollUntilReopen(seconds(60)));
    EXPECT_TRUE(watcher.SeenGone());

    fs.devices.insert("/dev/ttyUSB1"); // plugged in again, under another number
    fs.links[kAdapter] = "/dev/ttyUSB1";
    const auto after = PollUntilReopen(seconds(60));
    ASSERT_TRUE(after);
    EXPECT_EQ(*after, milliseconds(0));
    EXPECT_LT(ReopenWatcher::kPollInterval, seconds(1)) << "a return must be seen within a second";
}

TEST_F(ReopenWatcherTest, AFailedReopenIsTriedAgainAfterTheRetryDelay)
{
    fs.devices.insert("/dev/ttyUSB0");
    fs.links[kAdapter] = "/dev/ttyUSB0";
    watcher.Opened(kAdapter);
    fs.links.erase(kAdapter);
    watcher.Lost(clock.now);
    fs.links[kAdapter] = "/dev/ttyUSB0"; // back under the same node

    for (int attempt = 0; attempt < 3; ++attempt) {
        ASSERT_TRUE(watcher.ShouldReopen(clock.now));
        watcher.ReopenFailed(clock.now); // e.g. its permissions not set yet
        EXPECT_FALSE(watcher.ShouldReopen(clock.now + ReopenWatcher::kRetryDelay - milliseconds(1)));
        clock.Advance(ReopenWatcher::kRetryDelay);
    }
    watcher.Reopened(clock.now);
    EXPECT_FALSE(watcher.Watching());
    EXPECT_FALSE(watcher.ShouldReopen(clock.now));
}

TEST_F(ReopenWatcherTest, ADeviceWhoseNameStaysWaitsAHoldOffThatGrowsWhileItKeepsFailing)
{
    fs.devices.insert("/dev/ttyACM0");
    watcher.Opened("/dev/ttyACM0");
    std::vector<milliseconds> waits;
    for (int loss = 0; loss < 8; ++loss) {
        watcher.Lost(clock.now);
        const auto after = PollUntilReopen(seconds(60));
        ASSERT_TRUE(after) << "loss " << loss;
        waits.push_back(*after);
        watcher.Reopened(clock.now);
        clock.Advance(seconds(2)); // lost again soon after each reopen
    }
    EXPECT_EQ(waits, (std::vector<milliseconds>{seconds(1), seconds(2), seconds(4), seconds(8), seconds(16),
                                                seconds(30), seconds(30), seconds(30)}));

    // Once a reopened port has lasted, the next loss waits 1 s again.
    clock.Advance(ReopenWatcher::kSettleTime);
    watcher.Lost(clock.now);
    EXPECT_EQ(PollUntilReopen(seconds(60)), milliseconds(seconds(1)));
}

TEST_F(ReopenWatcherTest, TheOperatorsCloseEndsWatchingAndStartsTheHoldOffOver)
{
    fs.devices.insert("/dev/ttyACM0");
    watcher.Opened("/dev/ttyACM0");
    for (int loss = 0; loss < 3; ++loss) {
        watcher.Lost(clock.now);
        ASSERT_TRUE(PollUntilReopen(seconds(60)));
        watcher.Reopened(clock.now);
    }
    watcher.Lost(clock.now);
    watcher.Stop();
    const int looks = fs.looks;
    EXPECT_FALSE(PollUntilReopen(seconds(60)));
    EXPECT_EQ(fs.looks, looks) << "a stopped watcher still looks at the file system";

    watcher.Lost(clock.now);
    EXPECT_EQ(PollUntilReopen(seconds(60)), milliseconds(seconds(1)));
}

TEST_F(ReopenWatcherTest, AComLinkToAPseudoTerminalLinkIsWatchedThroughItsChain)
{
    // COM4 -> socat's link -> /dev/pts/3; socat ends (its link goes) and is
    // started again with the same link, now to /dev/pts/7.
    const std::string com4 = "/home/me/.config/dualconsole/ports/COM4";
    fs.links[com4] = "/tmp/run/port";
    fs.links["/tmp/run/port"] = "/dev/pts/3";
    fs.devices.insert("/dev/pts/3");
    ASSERT_EQ(StableDeviceName(com4, kById, fs), com4);

    watcher.Opened(com4);
    fs.links.erase("/tmp/run/port");
    fs.devices.erase("/dev/pts/3");
    watcher.Lost(clock.now);
    EXPECT_FALSE(PollUntilReopen(seconds(5)));

    fs.links["/tmp/run/port"] = "/dev/pts/7";
    fs.devices.insert("/dev/pts/7");
    EXPECT_EQ(PollUntilReopen(seconds(5)), milliseconds(0));
}

TEST_F(ReopenWatcherTest, ADeviceBackAsAnotherNodeBeforeAnyLookIsReopenedAtOnce)
{
    // socat ended and started again between two looks: the link leads to a
    // new pseudo-terminal.
    fs.links["/tmp/run/port"] = "/dev/pts/3";
    fs.devices.insert("/dev/pts/3");
    watcher.Opened("/tmp/run/port");
    watcher.Lost(clock.now);
    fs.links["/tmp/run/port"] = "/dev/pts/8";
    fs.devices.insert("/dev/pts/8");
    EXPECT_EQ(PollUntilReopen(seconds(5)), milliseconds(0));
}

TEST_F(ReopenWatcherTest, ANameAlreadyGoneWhenTheLossIsToldCountsAsGone)
{
    fs.links["/tmp/run/port"] = "/dev/pts/3";
    fs.devices.insert("/dev/pts/3");
    watcher.Opened("/tmp/run/port");
    fs.links.erase("/tmp/run/port");
    watcher.Lost(clock.now);
    EXPECT_TRUE(watcher.SeenGone());
    fs.links["/tmp/run/port"] = "/dev/pts/3"; // the same node again, before the first poll
    EXPECT_EQ(PollUntilReopen(seconds(5)), milliseconds(0));
}

struct StableNameCase {
    const char *name;
    std::string opened;
    std::string expected;
};

void PrintTo(const StableNameCase &c, std::ostream *os) { *os << c.name; }

class StableDeviceNameTest : public testing::TestWithParam<StableNameCase> {};

TEST_P(StableDeviceNameTest, IsTheByIdEntryOfTheSameDeviceWhereThereIsOne)
{
    FakeProbe fs;
    fs.devices = {"/dev/ttyUSB0", "/dev/ttyUSB1", "/dev/pts/4"};
    fs.links[kById + "/usb-Prolific_PL2303-if00-port0"] = "/dev/ttyUSB1";
    fs.links[kAdapter] = "/dev/ttyUSB0";
    fs.links["/cfg/ports/COM3"] = kAdapter;
    fs.links["/cfg/ports/COM5"] = "/dev/ttyUSB1";
    fs.links["/cfg/ports/COM6"] = "/dev/pts/4";
    fs.links["/cfg/ports/COM7"] = "/nowhere";
    const StableNameCase &c = GetParam();
    EXPECT_EQ(StableDeviceName(c.opened, kById, fs), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Names, StableDeviceNameTest,
    testing::Values(StableNameCase{"ByIdEntryItself", kAdapter, kAdapter},
                    StableNameCase{"DeviceNode", "/dev/ttyUSB0", kAdapter},
                    StableNameCase{"ComLinkToByIdEntry", "/cfg/ports/COM3", kAdapter},
                    StableNameCase{"ComLinkToDeviceNode", "/cfg/ports/COM5", kById + "/usb-Prolific_PL2303-if00-port0"},
                    StableNameCase{"PseudoTerminalKeepsTheNameOpened", "/cfg/ports/COM6", "/cfg/ports/COM6"},
                    StableNameCase{"LinkToNowhere", "/cfg/ports/COM7", "/cfg/ports/COM7"}),
    [](const auto &info) { return std::string(info.param.name); });

// The system probe on a real folder: a link made, removed and made again.
TEST(SystemDeviceProbeTest, FollowsLinksAndListsAFolder)
{
    char dir[] = "/tmp/dc-probe.XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string root = dir, target = root + "/device", link = root + "/link", byId = root + "/by-id";
    ASSERT_EQ(mkdir(byId.c_str(), 0700), 0);
    const std::string entry = byId + "/usb-Test-if00";
    SystemDeviceProbe probe;

    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    EXPECT_EQ(probe.RealPath(link), "") << "a dangling link leads nowhere";
    ASSERT_EQ(close(creat(target.c_str(), 0600)), 0);
    EXPECT_EQ(probe.RealPath(link), target);

    ASSERT_EQ(symlink(target.c_str(), entry.c_str()), 0);
    EXPECT_EQ(probe.List(byId), std::vector<std::string>{"usb-Test-if00"});
    EXPECT_EQ(StableDeviceName(link, byId, probe), entry);
    EXPECT_TRUE(probe.List(root + "/none").empty());

    unlink(entry.c_str());
    unlink(link.c_str());
    unlink(target.c_str());
    rmdir(byId.c_str());
    rmdir(dir);
}

} // namespace
