// Our engines against lrzsz (sx, sb, rx, rb) on a pseudo-terminal, in both
// directions and every variant: files of the sizes around the block edges
// arrive byte for byte, a YMODEM batch keeps names, sizes and times, 1 MiB
// goes each way, and a cancel on either side stops the other.  lrzsz runs
// under LrzszPeer's filter (its input flushes made no-ops): see there why.
#include <gtest/gtest.h>

#include <signal.h>

#include <memory>

#include "tests/transfer/core/engine_loop.h"
#include "tests/transfer/core/lrzsz_peer.h"
#include "tests/transfer/core/pty_line.h"
#include "tests/transfer/core/temp_folder.h"
#include "transfer/core/file_receiver.h"
#include "transfer/core/file_sender.h"
#include "transfer/core/posix_file_side.h"

namespace {

using namespace transfer;
using namespace transfertest;
using std::chrono::seconds;

// A transfer that works is over in a few seconds; one that hangs is given
// up long before the suite's own time-out.
constexpr seconds kLimit{60};

const std::size_t kEdgeSizes[] = {0, 1, 127, 128, 129, 1023, 1024, 1025};

std::string Describe(const TransferEngine &engine)
{
    return engine.Result().reason + " (last word: " + engine.Result().lastWord + ")";
}

// bytes followed by the padding an XMODEM sender adds: ^Z up to a block
// edge (a multiple of 128), less than mostPadding of it.
void ExpectPadded(const std::string &got, const std::string &bytes, std::size_t mostPadding)
{
    EXPECT_EQ(got.substr(0, bytes.size()), bytes);
    EXPECT_EQ(got.size() % 128, 0u) << got.size();
    EXPECT_LT(got.size() - bytes.size(), bytes.empty() ? 1u : mostPadding);
    EXPECT_EQ(got.find_first_not_of(static_cast<char>(kPad), bytes.size()), std::string::npos);
}

struct XmodemCase {
    Protocol protocol;
    std::size_t size;
};

std::string CaseName(const testing::TestParamInfo<XmodemCase> &info)
{
    const char *names[] = {"Xmodem", "XmodemCrc", "Xmodem1k", "Ymodem"};
    return std::string(names[static_cast<int>(info.param.protocol)]) + "_" + std::to_string(info.param.size);
}

std::vector<XmodemCase> XmodemCases()
{
    std::vector<XmodemCase> cases;
    for (Protocol protocol : {Protocol::Xmodem, Protocol::XmodemCrc, Protocol::Xmodem1k})
        for (std::size_t size : kEdgeSizes)
            cases.push_back({protocol, size});
    return cases;
}

class LrzszXmodem : public testing::TestWithParam<XmodemCase> {
protected:
    TempFolder tmp;
    PtyLine line;
    PosixFileSide files;
};

TEST_P(LrzszXmodem, OurSenderIntoRx)
{
    const auto [protocol, size] = GetParam();
    const std::string bytes = Pattern(size, static_cast<uint32_t>(size));
    WriteFile(tmp / "sent.bin", bytes);
    const std::string folder = tmp.Folder("rx");
    std::vector<std::string> argv = {"rx", "-b", "-q"};
    if (protocol != Protocol::Xmodem)
        argv.push_back("-c");
    argv.push_back("got.bin");
    LrzszPeer rx(argv, folder, line.Slave(), tmp / "rx.err");

    FileSender sender(files, {protocol, {tmp / "sent.bin"}, {}}, Clock::now());
    ASSERT_TRUE(DriveEngine(sender, line.Master(), kLimit)) << Describe(sender);
    EXPECT_EQ(sender.Result().outcome, Outcome::Completed) << Describe(sender) << "\n" << rx.Stderr();
    const auto status = rx.WaitExit();
    EXPECT_EQ(LrzszPeer::Describe(status), "exit 0") << rx.Stderr();
    ExpectPadded(ReadFile(folder + "/got.bin"), bytes, kShortBlock);
}

TEST_P(LrzszXmodem, SxIntoOurReceiver)
{
    const auto [protocol, size] = GetParam();
    const std::string bytes = Pattern(size, static_cast<uint32_t>(size));
    WriteFile(tmp / "sent.bin", bytes);
    const std::string folder = tmp.Folder("in");

    ReceiveOptions options;
    options.protocol = protocol;
    options.target = folder + "/got.bin";
    FileReceiver receiver(files, options, Clock::now());
    std::vector<std::string> argv = {"sx", "-b", "-q"};
    if (protocol == Protocol::Xmodem1k)
        argv.push_back("-k");
    argv.push_back(tmp / "sent.bin");
    LrzszPeer sx(argv, tmp.Path(), line.Slave(), tmp / "sx.err");

    ASSERT_TRUE(DriveEngine(receiver, line.Master(), kLimit)) << Describe(receiver);
    EXPECT_EQ(receiver.Result().outcome, Outcome::Completed) << Describe(receiver) << "\n" << sx.Stderr();
    EXPECT_EQ(LrzszPeer::Describe(sx.WaitExit()), "exit 0") << sx.Stderr();
    ExpectPadded(ReadFile(folder + "/got.bin"), bytes, kLongBlock); // sx pads a 1K block
    EXPECT_EQ(tmp.Names(folder), std::vector<std::string>{"got.bin"}) << "no temporary file left";
}

INSTANTIATE_TEST_SUITE_P(EdgeSizes, LrzszXmodem, testing::ValuesIn(XmodemCases()), CaseName);

class LrzszYmodem : public testing::Test {
protected:
    TempFolder tmp;
    PtyLine line;
    PosixFileSide files;

    struct Sent {
        std::string path;
        std::string name;
        std::string bytes;
        int64_t mtime;
    };

    // Files named after their sizes, each with its own contents and time.
    std::vector<Sent> MakeFiles(const std::vector<std::size_t> &sizes)
    {
        const std::string folder = tmp.Folder("out");
        std::vector<Sent> sent;
        for (std::size_t i = 0; i < sizes.size(); ++i) {
            Sent s;
            s.name = "file-" + std::to_string(sizes[i]) + ".bin";
            s.path = folder + "/" + s.name;
            s.bytes = Pattern(sizes[i], static_cast<uint32_t>(i + 7));
            s.mtime = 1600000000 + static_cast<int64_t>(i) * 86400;
            WriteFile(s.path, s.bytes);
            SetModificationTime(s.path, s.mtime);
            sent.push_back(s);
        }
        return sent;
    }

    void ExpectArrived(const std::vector<Sent> &sent, const std::string &folder, bool times)
    {
        std::vector<std::string> names;
        for (const Sent &s : sent) {
            SCOPED_TRACE(s.name);
            names.push_back(s.name);
            EXPECT_EQ(ReadFile(folder + "/" + s.name), s.bytes);
            if (times) {
                EXPECT_EQ(ModificationTime(folder + "/" + s.name), s.mtime);
            }
        }
        std::sort(names.begin(), names.end());
        EXPECT_EQ(tmp.Names(folder), names);
    }

    void SendInto(const std::vector<Sent> &sent)
    {
        const std::string folder = tmp.Folder("rb");
        LrzszPeer rb({"rb", "-b", "-q"}, folder, line.Slave(), tmp / "rb.err");
        std::vector<std::string> paths;
        for (const Sent &s : sent)
            paths.push_back(s.path);
        FileSender sender(files, {Protocol::Ymodem, paths, {}}, Clock::now());
        ASSERT_TRUE(DriveEngine(sender, line.Master(), kLimit)) << Describe(sender);
        EXPECT_EQ(sender.Result().outcome, Outcome::Completed) << Describe(sender) << "\n" << rb.Stderr();
        EXPECT_EQ(LrzszPeer::Describe(rb.WaitExit()), "exit 0") << rb.Stderr();
        ExpectArrived(sent, folder, true);
    }

    void ReceiveFrom(const std::vector<Sent> &sent, bool longBlocks)
    {
        const std::string folder = tmp.Folder("in");
        ReceiveOptions options;
        options.target = folder;
        FileReceiver receiver(files, options, Clock::now());
        std::vector<std::string> argv = {"sb", "-q"};
        if (longBlocks)
            argv.push_back("-k");
        for (const Sent &s : sent)
            argv.push_back(s.path);
        LrzszPeer sb(argv, tmp.Path(), line.Slave(), tmp / "sb.err");
        ASSERT_TRUE(DriveEngine(receiver, line.Master(), kLimit)) << Describe(receiver);
        EXPECT_EQ(receiver.Result().outcome, Outcome::Completed) << Describe(receiver) << "\n" << sb.Stderr();
        EXPECT_EQ(LrzszPeer::Describe(sb.WaitExit()), "exit 0") << sb.Stderr();
        ExpectArrived(sent, folder, true);
        EXPECT_EQ(receiver.Files().size(), sent.size());
    }
};

TEST_F(LrzszYmodem, OurBatchIntoRb) { SendInto(MakeFiles({kEdgeSizes, std::end(kEdgeSizes)})); }

TEST_F(LrzszYmodem, SbBatchIntoOurReceiver) { ReceiveFrom(MakeFiles({kEdgeSizes, std::end(kEdgeSizes)}), true); }

TEST_F(LrzszYmodem, SbShortBlocksIntoOurReceiver) { ReceiveFrom(MakeFiles({129, 1025}), false); }

TEST_F(LrzszYmodem, OneMebibyteIntoRb) { SendInto(MakeFiles({1 << 20})); }

TEST_F(LrzszYmodem, OneMebibyteFromSb) { ReceiveFrom(MakeFiles({1 << 20}), true); }

// Whether process pid is blocked reading its terminal (waiting for us).
bool WaitsOnItsTerminal(pid_t pid)
{
    return ReadFile("/proc/" + std::to_string(pid) + "/syscall").rfind("0 0x0 ", 0) == 0;
}

TEST_F(LrzszYmodem, RbStartedAfterOurSenderIsServed)
{
    const auto sent = MakeFiles({3000});
    const std::string folder = tmp.Folder("rb");
    FileSender sender(files, {Protocol::Ymodem, {sent[0].path}, {}}, Clock::now());
    std::unique_ptr<LrzszPeer> rb;
    const auto start = Clock::now();
    ASSERT_TRUE(DriveEngine(sender, line.Master(), kLimit, [&] {
        if (!rb && Clock::now() - start > std::chrono::milliseconds(300))
            rb = std::make_unique<LrzszPeer>(std::vector<std::string>{"rb", "-b", "-q"}, folder, line.Slave(),
                                             tmp / "rb.err");
    }));
    EXPECT_EQ(sender.Result().outcome, Outcome::Completed) << Describe(sender);
    ASSERT_TRUE(rb);
    EXPECT_EQ(LrzszPeer::Describe(rb->WaitExit()), "exit 0") << rb->Stderr();
    ExpectArrived(sent, folder, true);
}

TEST_F(LrzszYmodem, OurReceiverStartedAfterSbIsServed)
{
    const auto sent = MakeFiles({3000});
    const std::string folder = tmp.Folder("in");
    LrzszPeer sb({"sb", "-k", "-q", sent[0].path}, tmp.Path(), line.Slave(), tmp / "sb.err");
    ASSERT_TRUE(dctest::WaitUntil([&] { return WaitsOnItsTerminal(sb.Pid()); })) << "sb never waited for us";
    ReceiveOptions options;
    options.target = folder;
    FileReceiver receiver(files, options, Clock::now());
    ASSERT_TRUE(DriveEngine(receiver, line.Master(), kLimit)) << Describe(receiver);
    EXPECT_EQ(receiver.Result().outcome, Outcome::Completed) << Describe(receiver);
    EXPECT_EQ(LrzszPeer::Describe(sb.WaitExit()), "exit 0") << sb.Stderr();
    ExpectArrived(sent, folder, true);
}

// Cancels: ours, seen by lrzsz (its process exits), and lrzsz's, seen by
// ours.  Either way the receiving side keeps nothing under a final name.
class LrzszCancel : public LrzszYmodem {};

TEST_F(LrzszCancel, OurSendersCancelStopsRb)
{
    const auto sent = MakeFiles({256 * 1024});
    const std::string folder = tmp.Folder("rb");
    LrzszPeer rb({"rb", "-b", "-q"}, folder, line.Slave(), tmp / "rb.err");
    FileSender sender(files, {Protocol::Ymodem, {sent[0].path}, {}}, Clock::now());
    ASSERT_TRUE(DriveEngine(sender, line.Master(), kLimit, [&] {
        if (sender.Progress().blocks == 20)
            sender.Cancel(Clock::now());
    }));
    EXPECT_EQ(sender.Result().outcome, Outcome::CancelledByUs);
    const auto status = rb.WaitExit();
    ASSERT_TRUE(status) << "rb did not stop";
    EXPECT_NE(LrzszPeer::Describe(status), "exit 0");
}

TEST_F(LrzszCancel, OurReceiversCancelStopsSb)
{
    const auto sent = MakeFiles({256 * 1024});
    const std::string folder = tmp.Folder("in");
    ReceiveOptions options;
    options.target = folder;
    FileReceiver receiver(files, options, Clock::now());
    LrzszPeer sb({"sb", "-k", "-q", sent[0].path}, tmp.Path(), line.Slave(), tmp / "sb.err");
    ASSERT_TRUE(DriveEngine(receiver, line.Master(), kLimit, [&] {
        if (receiver.Progress().blocks == 20)
            receiver.Cancel(Clock::now());
    }));
    EXPECT_EQ(receiver.Result().outcome, Outcome::CancelledByUs);
    const auto status = sb.WaitExit();
    ASSERT_TRUE(status) << "sb did not stop";
    EXPECT_NE(LrzszPeer::Describe(status), "exit 0");
    EXPECT_EQ(tmp.Names(folder), std::vector<std::string>{});
}

TEST_F(LrzszCancel, AnInterruptedSbCancelsOurReceiverAndLeavesNoFile)
{
    const auto sent = MakeFiles({256 * 1024});
    const std::string folder = tmp.Folder("in");
    ReceiveOptions options;
    options.target = folder;
    FileReceiver receiver(files, options, Clock::now());
    LrzszPeer sb({"sb", "-k", "-q", sent[0].path}, tmp.Path(), line.Slave(), tmp / "sb.err");
    bool interrupted = false;
    ASSERT_TRUE(DriveEngine(receiver, line.Master(), kLimit, [&] {
        if (receiver.Progress().blocks == 20 && !interrupted)
            interrupted = ::kill(sb.Pid(), SIGINT) == 0;
    }));
    EXPECT_EQ(receiver.Result().outcome, Outcome::CancelledByPeer) << Describe(receiver);
    EXPECT_EQ(tmp.Names(folder), std::vector<std::string>{});
}

TEST_F(LrzszCancel, AnInterruptedRbCancelsOurSender)
{
    const auto sent = MakeFiles({256 * 1024});
    const std::string folder = tmp.Folder("rb");
    LrzszPeer rb({"rb", "-b", "-q"}, folder, line.Slave(), tmp / "rb.err");
    FileSender sender(files, {Protocol::Ymodem, {sent[0].path}, {}}, Clock::now());
    bool interrupted = false;
    ASSERT_TRUE(DriveEngine(sender, line.Master(), kLimit, [&] {
        if (sender.Progress().blocks == 20 && !interrupted)
            interrupted = ::kill(rb.Pid(), SIGINT) == 0;
    }));
    EXPECT_EQ(sender.Result().outcome, Outcome::CancelledByPeer) << Describe(sender);
}

} // namespace
