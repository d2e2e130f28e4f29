// TComm against a pseudo-terminal reached through a COM name: opening,
// bytes both ways, closing and reopening; every way OpenPort can fail, each
// leaving the component Closed with nothing held; SendData's refusals; events
// that arrive after the close; the destructor with the port open.
//
// The test thread plays the main thread: it owns the component's hidden window
// and pumps it itself.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "compat/comm/comm.h"
#include "compat/comm/comm_notify.h"
#include "compat/comm/read_thread.h"
#include "compat/comm/write_thread.h"
#include "compat/rtl/program_name.h"
#include "tests/compat/comm/fake_win32.h"
#include "tests/compat/comm/port_thread_harness.h"
#include "tests/compat/comm/pty_pair.h"
#include "tests/compat/comm/stderr_capture.h"
#include "tests/support/wait_until.h"

namespace {

// The name its lines on standard error begin with and its configuration
// folder is called: any program's, not the product's.
const bool kProgramNamed = (SetProgramName("portprobe"), true);

using Call = FakeWin32::Call;
using Fault = FakeWin32::Fault;
using port_thread_harness::RandomBytes;

const char kComName[] = "COM7";

// Keeps the set of handles made through the seam (files, events, threads)
// and not closed yet, and the time limits of the waits on single objects.
// It can also hold back one ResumeThread, so a test decides when that thread
// really starts.
class TrackingFake : public FakeWin32 {
public:
    ~TrackingFake() override { ReleaseHeldThread(); }

    HANDLE CreateFileA(LPCSTR n, DWORD a, DWORD s, void *sa, DWORD d, DWORD f, HANDLE t) override
    {
        HANDLE h = FakeWin32::CreateFileA(n, a, s, sa, d, f, t);
        if (h != INVALID_HANDLE_VALUE)
            Made(h);
        return h;
    }
    HANDLE CreateEventA(void *sa, BOOL m, BOOL i, LPCSTR n) override
    {
        HANDLE h = FakeWin32::CreateEventA(sa, m, i, n);
        if (h)
            Made(h);
        return h;
    }
    HANDLE CreateThread(void *sa, size_t ss, LPTHREAD_START_ROUTINE f, void *p, DWORD c, DWORD *id) override
    {
        HANDLE h = FakeWin32::CreateThread(sa, ss, f, p, c, id);
        if (h)
            Made(h);
        return h;
    }
    BOOL CloseHandle(HANDLE h) override
    {
        {
            std::lock_guard lock(mutex_);
            live_.erase(h);
        }
        return FakeWin32::CloseHandle(h);
    }
    DWORD WaitForSingleObject(HANDLE h, DWORD ms) override
    {
        {
            std::lock_guard lock(mutex_);
            waitLimits_.push_back(ms);
        }
        return FakeWin32::WaitForSingleObject(h, ms);
    }
    DWORD ResumeThread(HANDLE h) override
    {
        {
            std::lock_guard lock(mutex_);
            if (holdResume_ > 0 && --holdResume_ == 0) {
                held_ = h;
                return 1; // as if resumed: the caller counts the thread as started
            }
        }
        return FakeWin32::ResumeThread(h);
    }

    // The nth ResumeThread from now on is held until ReleaseHeldThread.
    void HoldResume(unsigned nth) { holdResume_ = nth; }
    void ReleaseHeldThread()
    {
        HANDLE h = nullptr;
        {
            std::lock_guard lock(mutex_);
            std::swap(h, held_);
        }
        if (h)
            Real().ResumeThread(h);
    }

    size_t LiveHandles() const
    {
        std::lock_guard lock(mutex_);
        return live_.size();
    }
    bool WaitedWithLimit(DWORD ms) const
    {
        std::lock_guard lock(mutex_);
        return std::find(waitLimits_.begin(), waitLimits_.end(), ms) != waitLimits_.end();
    }
    bool PostedData() const
    {
        for (const Post &post : Posts())
            if (post.message == WM_PORT_DATA && post.result)
                return true;
        return false;
    }

private:
    void Made(HANDLE h)
    {
        std::lock_guard lock(mutex_);
        live_.insert(h);
    }

    mutable std::mutex mutex_;
    std::set<HANDLE> live_;
    std::vector<DWORD> waitLimits_;
    unsigned holdResume_ = 0;
    HANDLE held_ = nullptr;
};

// The component with its internals in view.
class ProbeComm : public TComm {
public:
    ProbeComm() : TComm(nullptr) {}
    using TComm::Reader;
    using TComm::Writer;
    HANDLE CloseEventHandle() const { return FCloseEvent; }
};

// What OnReceiveData delivered.
struct Delivery {
    std::string bytes;
    size_t chunks = 0;
    size_t largestChunk = 0;
    bool allZeroEnded = true;
    // Every chunk came with when its pieces were taken, adding up to it.
    bool piecesAddUp = true;
};

size_t OpenDescriptors()
{
    size_t n = 0;
    if (DIR *dir = opendir("/proc/self/fd")) {
        while (readdir(dir))
            ++n;
        closedir(dir);
    }
    return n;
}

using dctest::WaitUntil; // polls without pumping anything

AnsiString MessageOf(const std::function<void()> &action)
{
    try {
        action();
    } catch (const ECommsError &e) {
        return e.Message();
    }
    return "(nothing raised)";
}

class CommTest : public ::testing::Test {
protected:
    CommTest() : link(kComName, pty.slavePath())
    {
        comm.SetCommName(kComName);
        comm.OnReceiveData = [this](TObject *sender, void *buffer, uint16_t length) {
            EXPECT_EQ(sender, &comm);
            const char *bytes = static_cast<const char *>(buffer);
            received.bytes.append(bytes, length);
            ++received.chunks;
            received.largestChunk = std::max<size_t>(received.largestChunk, length);
            received.allZeroEnded = received.allZeroEnded && bytes[length] == 0;
            DWORD pieces = 0;
            const ReadArrival *arrivals = comm.ReceivedArrivals(pieces);
            DWORD counted = 0;
            for (DWORD i = 0; i < pieces; ++i)
                counted += arrivals[i].count;
            received.piecesAddUp = received.piecesAddUp && pieces > 0 && counted == length;
        };
    }

    // Dispatches the test thread's messages until pred holds or ms have passed.
    bool PumpUntil(const std::function<bool()> &pred, int ms = dctest::kWaitTimeout.count())
    {
        const auto pumped = [&] {
            MSG msg;
            while (fake.Real().PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
                fake.Real().DispatchMessageA(&msg);
            return pred();
        };
        return WaitUntil(pumped, std::chrono::milliseconds(ms),
                         [&] { fake.Real().MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT); });
    }
    void PumpFor(int ms)
    {
        PumpUntil([] { return false; }, ms);
    }

    // Sends bytes from the far end and waits until the component delivered them.
    void ExpectFarEndArrives(const std::string &bytes)
    {
        const size_t before = received.bytes.size();
        ASSERT_TRUE(pty.Send(bytes));
        ASSERT_TRUE(PumpUntil([&] { return received.bytes.size() >= before + bytes.size(); }));
        EXPECT_TRUE(received.bytes.compare(before, std::string::npos, bytes) == 0);
    }
    // Sends bytes through the component and reads them at the far end.
    void ExpectSendArrives(const std::string &bytes)
    {
        ASSERT_TRUE(comm.SendData(bytes.data(), static_cast<uint16_t>(bytes.size())));
        EXPECT_TRUE(pty.Receive(bytes.size(), 10000) == bytes);
    }
    void ExpectClosedAndClean()
    {
        EXPECT_EQ(comm.ComHandle(), nullptr);
        EXPECT_EQ(comm.Reader, nullptr);
        EXPECT_EQ(comm.Writer, nullptr);
        EXPECT_EQ(comm.CloseEventHandle(), nullptr);
        EXPECT_EQ(fake.LiveHandles(), 0u) << "a handle made for the port was left open";
    }

    TrackingFake fake;
    PtyPair pty;
    ComNameLink link;
    ProbeComm comm;
    Delivery received;
};

TEST_F(CommTest, OpensSendsAndReceivesEveryByteClosesAndReopens)
{
    std::string everyValue;
    for (int v = 0; v < 256; ++v)
        everyValue.push_back(static_cast<char>(v));
    std::set<HANDLE> closeEvents;

    for (unsigned round = 0; round < 3; ++round) {
        SCOPED_TRACE("opening " + std::to_string(round + 1));
        comm.OpenPort();
        ASSERT_NE(comm.ComHandle(), nullptr);
        ASSERT_NE(comm.Reader, nullptr);
        ASSERT_NE(comm.Writer, nullptr);
        EXPECT_EQ(comm.Reader->Priority(), tpHighest);
        closeEvents.insert(comm.CloseEventHandle());

        ExpectSendArrives(everyValue);
        ExpectSendArrives(RandomBytes(65535, round));
        ExpectFarEndArrives(everyValue);
        ExpectFarEndArrives(RandomBytes(20000, 100 + round));

        comm.ClosePort();
        ExpectClosedAndClean();
    }
    EXPECT_EQ(closeEvents.size(), 3u) << "each opening makes its own CloseEvent";
    EXPECT_LE(received.largestChunk, 1024u);
    EXPECT_TRUE(received.allZeroEnded);
    EXPECT_TRUE(received.piecesAddUp);
    DWORD outside = 1;
    EXPECT_EQ(comm.ReceivedArrivals(outside), nullptr) << "valid only inside OnReceiveData";
    EXPECT_EQ(outside, 0u);
    PumpUntil([&] { return fake.LiveAllocations() == 0; });
    EXPECT_EQ(fake.LiveAllocations(), 0u) << "a data buffer was never freed";
}

// Each armed call fails once; the component must raise the row's message,
// close whatever it had made, and open normally the next time.
struct FailureRow {
    const char *name;
    Call call;
    Fault fault;
    const char *message;
};

void PrintTo(const FailureRow &row, std::ostream *out) { *out << row.name; }

class CommOpenFailureTest : public CommTest, public ::testing::WithParamInterface<FailureRow> {};

TEST_P(CommOpenFailureTest, RaisesItsMessageLeavesNothingOpenAndALaterOpenWorks)
{
    const FailureRow &row = GetParam();
    fake.Fail(row.call, row.fault);

    EXPECT_EQ(MessageOf([&] { comm.OpenPort(); }), row.message);
    ExpectClosedAndClean();

    comm.OpenPort();
    ExpectSendArrives("after the failure");
    ExpectFarEndArrives(std::string("back\0again", 10));
    comm.ClosePort();
    ExpectClosedAndClean();
}

INSTANTIATE_TEST_SUITE_P(
    EveryStep, CommOpenFailureTest,
    ::testing::Values(
        FailureRow{"CreateFile", Call::CreateFileA,
                   Fault(reinterpret_cast<uintptr_t>(INVALID_HANDLE_VALUE), ERROR_ACCESS_DENIED),
                   "Error opening serial port"},
        FailureRow{"FileType", Call::GetFileType, Fault(FILE_TYPE_DISK), "File handle is not a comm handle "},
        FailureRow{"SetupComm", Call::SetupComm, Fault(FALSE), "Cannot setup comm buffer"},
        FailureRow{"Event", Call::CreateEventA, Fault(0, ERROR_NOT_ENOUGH_MEMORY), "Unable to create event"},
        FailureRow{"ReadThread", Call::CreateThread, Fault(0, ERROR_NOT_ENOUGH_MEMORY), "Unable to create read thread"},
        FailureRow{"WriteThread", Call::CreateThread, Fault(0, ERROR_NOT_ENOUGH_MEMORY).Nth(2),
                   "Unable to create write thread"}),
    [](const ::testing::TestParamInfo<FailureRow> &info) { return std::string(info.param.name); });

TEST_F(CommTest, AReaderNeverStartedIsReleasedWithoutWaitingForIt)
{
    fake.Fail(Call::CreateThread, Fault(0, ERROR_NOT_ENOUGH_MEMORY).Nth(2));
    EXPECT_EQ(MessageOf([&] { comm.OpenPort(); }), "Unable to create write thread");
    EXPECT_FALSE(fake.WaitedWithLimit(10000)) << "waited on a thread that could never end";
    EXPECT_EQ(fake.Count(Call::SetCommMask), 0u) << "the reader ran";
    EXPECT_EQ(fake.Count(Call::ResumeThread), 0u);
    ExpectClosedAndClean();
}

TEST_F(CommTest, OpeningWhileOpenRaisesAndLeavesThePortWorking)
{
    comm.OpenPort();
    const HANDLE port = comm.ComHandle();
    TReadThread *const reader = comm.Reader;
    TWriteThread *const writer = comm.Writer;

    EXPECT_EQ(MessageOf([&] { comm.OpenPort(); }), "This serial port already opened");
    EXPECT_EQ(comm.ComHandle(), port);
    EXPECT_EQ(comm.Reader, reader);
    EXPECT_EQ(comm.Writer, writer);
    ExpectSendArrives("still open");
    ExpectFarEndArrives("still reading");
    comm.ClosePort();
    ExpectClosedAndClean();
}

TEST_F(CommTest, ALineSettingTheDeviceRefusesGoesToStandardErrorAndThePortStillOpens)
{
    comm.SetBaudRate(0); // no terminal takes a rate of 0
    StderrCapture captured;
    comm.OpenPort();
    const std::vector<std::string> lines = captured.Lines("portprobe:");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("portprobe: " + std::string(kComName) + " (/dev/pts/", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find("): SetCommState refused: The parameter is incorrect."), std::string::npos) << lines[0];
    ASSERT_NE(comm.ComHandle(), nullptr);
    ExpectSendArrives("opened all the same");
    comm.ClosePort();
}

TEST_F(CommTest, NamesThatAreNotUsablePortsGiveTheirMessages)
{
    // One opening first, so that whatever the layer makes once is in place
    // before descriptors are counted.
    comm.OpenPort();
    comm.ClosePort();

    char file[] = "/tmp/dc-comm-file.XXXXXX";
    const int made = mkstemp(file);
    ASSERT_GE(made, 0);
    close(made);

    // Each keeps the system's cause with it: errno, its text, the device.
    struct Case {
        std::string name;
        const char *message;
        DWORD lastError;
        int cause;
        std::string path;
    } cases[] = {
        {"/nonexistent-dir/ttyX", "Error opening serial port", ERROR_FILE_NOT_FOUND, ENOENT, "/nonexistent-dir/ttyX"},
        {file, "File handle is not a comm handle ", ERROR_BAD_COMMAND, ENOTTY, file},
        {"/dev/null", "Cannot setup comm buffer", ERROR_BAD_COMMAND, ENOTTY, "/dev/null"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const size_t descriptors = OpenDescriptors();
        comm.SetCommName(c.name);
        try {
            comm.OpenPort();
            ADD_FAILURE() << "opened";
        } catch (const ECommsError &e) {
            EXPECT_EQ(e.LastError(), c.lastError);
            ASSERT_NE(e.Cause(), nullptr);
            EXPECT_EQ(e.Cause()->code, c.cause);
            EXPECT_EQ(e.Cause()->text, std::strerror(c.cause));
            EXPECT_EQ(e.Cause()->path, c.path);
        }
        EXPECT_EQ(MessageOf([&] { comm.OpenPort(); }), c.message);
        ExpectClosedAndClean();
        EXPECT_EQ(OpenDescriptors(), descriptors) << "the failed open left a descriptor behind";
    }

    // The disk file is free again: nobody holds a lock on it.
    const int fd = open(file, O_RDWR);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    close(fd);
    unlink(file);

    comm.SetCommName(kComName);
    comm.OpenPort();
    ExpectSendArrives("usable");
    comm.ClosePort();
}

TEST_F(CommTest, APortHeldByAnotherComponentCannotBeOpenedUntilItIsClosed)
{
    comm.OpenPort();
    ProbeComm other;
    other.SetCommName(kComName);
    EXPECT_EQ(MessageOf([&] { other.OpenPort(); }), "Error opening serial port");
    EXPECT_EQ(other.ComHandle(), nullptr);

    comm.ClosePort();
    other.OpenPort();
    EXPECT_NE(other.ComHandle(), nullptr);
    other.ClosePort();
    EXPECT_EQ(fake.LiveHandles(), 0u);
}

TEST_F(CommTest, SendDataRefusesWhileClosedOrEmptyAndPostsNothing)
{
    const char byte = 'x';
    EXPECT_FALSE(comm.SendData(&byte, 1));

    comm.OpenPort();
    EXPECT_FALSE(comm.SendData(&byte, 0));
    comm.ClosePort();
    EXPECT_FALSE(comm.SendData(&byte, 1));

    EXPECT_EQ(fake.Count(Call::PostThreadMessageA), 0u);
    EXPECT_EQ(fake.Count(Call::LocalAlloc), 0u);
}

TEST_F(CommTest, SendDataRightAfterOpenIsQueuedBeforeTheWriterRuns)
{
    fake.HoldResume(2); // the reader starts, the writer not yet
    comm.OpenPort();
    const bool queued = comm.SendData("first", 5);
    const bool queuedToo = comm.SendData("second", 6);
    fake.ReleaseHeldThread();

    EXPECT_TRUE(queued);
    EXPECT_TRUE(queuedToo);
    EXPECT_EQ(pty.Receive(11, 10000), "firstsecond");
    comm.ClosePort();
    ExpectClosedAndClean();
}

TEST_F(CommTest, SendDataReportsFailuresAndKeepsNoBuffer)
{
    comm.OpenPort();

    fake.Fail(Call::LocalAlloc, Fault(0, ERROR_NOT_ENOUGH_MEMORY));
    EXPECT_FALSE(comm.SendData("lost", 4));
    EXPECT_EQ(fake.Count(Call::PostThreadMessageA), 0u) << "posted without a buffer";

    fake.Fail(Call::PostThreadMessageA, Fault(FALSE, ERROR_NOT_ENOUGH_QUOTA));
    EXPECT_FALSE(comm.SendData("unposted", 8));

    ExpectSendArrives("fine");
    comm.ClosePort();
    PumpUntil([&] { return fake.LiveAllocations() == 0; });
    EXPECT_EQ(fake.LiveAllocations(), 0u) << "the buffer of a failed post was kept";
}

TEST_F(CommTest, SendDataEmptyFiresOnceAfterOpenAndAgainAfterWrites)
{
    unsigned idle = 0;
    comm.OnSendDataEmpty = [&](TObject *sender) {
        EXPECT_EQ(sender, &comm);
        ++idle;
    };
    comm.OpenPort();
    ASSERT_TRUE(PumpUntil([&] { return idle >= 1; }));
    PumpFor(100);
    EXPECT_EQ(idle, 1u);

    ExpectSendArrives("written");
    ASSERT_TRUE(PumpUntil([&] { return idle >= 2; }));
    comm.ClosePort();
}

TEST_F(CommTest, CloseDropsRequestsTheWriterHasNotTakenAndFreesThem)
{
    comm.OpenPort();
    // The far end reads nothing, so the terminal's output fills and the
    // writer blocks with most requests still queued.
    const std::string block = RandomBytes(65535, 7);
    unsigned queued = 0;
    for (int i = 0; i < 40; ++i)
        queued += comm.SendData(block.data(), 65535) ? 1 : 0;
    EXPECT_EQ(queued, 40u);

    comm.ClosePort();
    ExpectClosedAndClean();
    EXPECT_LT(pty.Drain().size(), 40u * 65535u);
    PumpUntil([&] { return fake.LiveAllocations() == 0; });
    EXPECT_EQ(fake.LiveAllocations(), 0u) << "a dropped request's buffer was not freed";

    comm.OpenPort();
    pty.Drain();
    ExpectSendArrives("fresh start");
    comm.ClosePort();
}

TEST_F(CommTest, CloseTwiceClosesOnce)
{
    comm.OpenPort();
    comm.ClosePort();
    const unsigned closes = fake.Count(Call::CloseHandle);
    const unsigned sets = fake.Count(Call::SetEvent);
    const unsigned purges = fake.Count(Call::PurgeComm);

    comm.ClosePort();
    EXPECT_EQ(fake.Count(Call::CloseHandle), closes);
    EXPECT_EQ(fake.Count(Call::SetEvent), sets);
    EXPECT_EQ(fake.Count(Call::PurgeComm), purges);
    ExpectClosedAndClean();
}

TEST_F(CommTest, DataReadBeforeTheCloseStillArrivesAfterIt)
{
    comm.OpenPort();
    ASSERT_TRUE(pty.Send(std::string("late\0bytes", 10)));
    ASSERT_TRUE(WaitUntil([&] { return fake.PostedData(); }));
    comm.ClosePort();
    EXPECT_EQ(received.chunks, 0u);

    ASSERT_TRUE(PumpUntil([&] { return received.bytes.size() >= 10; }));
    EXPECT_EQ(received.bytes, std::string("late\0bytes", 10));
    EXPECT_EQ(fake.LiveAllocations(), 0u);
}

TEST_F(CommTest, AHangupLeavesThePortOpenUntilClosed)
{
    unsigned hangups = 0;
    comm.OnRequestHangup = [&](TObject *sender) {
        EXPECT_EQ(sender, &comm);
        ++hangups;
    };
    comm.OpenPort();
    const HANDLE port = comm.ComHandle();
    pty.CloseMaster(); // the far end goes away: writes fail
    EXPECT_TRUE(comm.SendData("nobody", 6));
    ASSERT_TRUE(PumpUntil([&] { return hangups >= 1; }));

    EXPECT_EQ(comm.ComHandle(), port);
    EXPECT_EQ(MessageOf([&] { comm.OpenPort(); }), "This serial port already opened");
    comm.ClosePort();
    ExpectClosedAndClean();
}

TEST_F(CommTest, ReleasingTheComponentWithItsPortOpenClosesItAndFreesQueuedData)
{
    auto open = std::make_unique<ProbeComm>();
    open->SetCommName(kComName);
    open->OnReceiveData = [](TObject *, void *, uint16_t) { ADD_FAILURE() << "fired after release"; };
    open->OpenPort();
    ASSERT_TRUE(pty.Send("never shown"));
    ASSERT_TRUE(WaitUntil([&] { return fake.PostedData(); }));

    open.reset();
    EXPECT_EQ(fake.LiveHandles(), 0u);
    EXPECT_EQ(fake.LiveAllocations(), 0u) << "a queued data notice's buffer was dropped unfreed";
    PumpFor(20);

    comm.OpenPort(); // the port is free again
    ExpectSendArrives("free");
    comm.ClosePort();
}

} // namespace
