// The receiving engine against a scripted sender on a fake clock: the start
// requests, blocks that are corrupt, short, repeated or out of order, ten
// errors in a row, the sender's cancel, YMODEM's names, sizes and times, and
// a file side that fails (nothing is then left under a final name).
#include "transfer/core/file_receiver.h"

#include <gtest/gtest.h>

#include <cstring>

#include "tests/transfer/core/line_script.h"
#include "tests/transfer/core/memory_file_side.h"
#include "tests/transfer/core/temp_folder.h"
#include "transfer/core/ymodem_header.h"

namespace {

using namespace transfer;
using namespace transfertest;
using std::chrono::milliseconds;
using std::chrono::seconds;

const std::string kAckByte(1, static_cast<char>(kAck));
const std::string kNakByte(1, static_cast<char>(kNak));
const std::string kC = "C";
const std::string kEotByte(1, static_cast<char>(kEot));

class ReceiverTest : public testing::Test {
protected:
    MemoryFileSide files;
    FakeClock clock;
    std::unique_ptr<FileReceiver> receiver;
    Timing timing;
    ReceiveOptions options;

    std::string Start(Protocol protocol, const std::string &target)
    {
        options.protocol = protocol;
        options.target = target;
        options.timing = timing;
        receiver = std::make_unique<FileReceiver>(files, options, clock.now);
        return receiver->TakeOutput();
    }
    // The sender says bytes; what the receiver answers.
    std::string Say(const std::string &bytes)
    {
        receiver->Received(bytes.data(), bytes.size(), clock.now);
        return receiver->TakeOutput();
    }
    std::string Wait(milliseconds d) { return LetTimePass(*receiver, clock, d); }

    static std::string Header(const std::string &name, std::optional<uint64_t> size, int64_t mtime = 0)
    {
        FileHeader header;
        header.name = name;
        header.size = size;
        header.mtime = mtime;
        return MakeBlock(0, FormatHeader(header), 128, Check::Crc, 0);
    }
    // Starts a YMODEM receiver into /in and takes it past block 0 of name.
    void StartYmodemFile(const std::string &name, std::optional<uint64_t> size, int64_t mtime = 0)
    {
        ASSERT_EQ(Start(Protocol::Ymodem, "/in"), kC);
        ASSERT_EQ(Say(Header(name, size, mtime)), kAckByte + kC);
    }
};

TEST_F(ReceiverTest, ItAsksWithCEveryThreeSecondsOrNakEveryTenUntilTheSenderBeginsOrAMinuteHasPassed)
{
    EXPECT_EQ(Start(Protocol::XmodemCrc, "/in/f"), kC);
    EXPECT_EQ(Say("sx: ready\r\n"), "") << "what else is on the line before the start is not ours";
    EXPECT_EQ(Wait(timing.crcRequestEvery - milliseconds(1)), "");
    EXPECT_EQ(Wait(milliseconds(1)), kC);
    EXPECT_EQ(Wait(timing.crcRequestEvery), kC);
    EXPECT_EQ(Say(MakeBlock(1, "x", 128, Check::Crc)), kAckByte);

    EXPECT_EQ(Start(Protocol::Xmodem, "/in/f"), kNakByte);
    EXPECT_EQ(Wait(timing.nakRequestEvery), kNakByte);
    const std::string rest = Wait(timing.startWait - timing.nakRequestEvery);
    EXPECT_EQ(rest, std::string(4, static_cast<char>(kNak)) + CancelBytes());
    EXPECT_EQ(receiver->Result().outcome, Outcome::TimedOut);
    EXPECT_EQ(receiver->Result().reason, "发送方没有开始：60 秒内没有收到数据块");
    EXPECT_EQ(files.openSinks, 0) << "the file made for it is gone";
}

TEST_F(ReceiverTest, NoiseBeforeTheSenderBeginsIsNoErrorAndTheStartRequestGoesAgain)
{
    // A NAK here would turn a sender that has not chosen yet to checksums.
    Start(Protocol::XmodemCrc, "/in/f");
    for (int i = 0; i < timing.tries + 2; ++i) {
        EXPECT_EQ(Say("\x01" + std::string(140, 'x')), "") << "SOH, then a number pair that does not agree";
        EXPECT_EQ(Wait(timing.quietWait), kC);
        EXPECT_EQ(Say("\x02 short"), "");
        EXPECT_EQ(Wait(timing.byteWait), kC);
    }
    EXPECT_FALSE(receiver->Finished()) << "no error counted";

    // A block whose number pair agrees is the sender's: a bad one is NAKed.
    std::string bad = MakeBlock(1, Pattern(128), 128, Check::Crc);
    bad[50] ^= 0x20;
    EXPECT_EQ(Say(bad), "");
    EXPECT_EQ(Wait(timing.quietWait), kNakByte);
    EXPECT_EQ(Say(MakeBlock(1, Pattern(128), 128, Check::Crc)), kAckByte);
}

TEST_F(ReceiverTest, NoiseThatOutlastsTheStartWindowEndsTheWaitThere)
{
    Start(Protocol::XmodemCrc, "/in/f");
    Wait(timing.startWait - milliseconds(500));
    Say("\x01" + std::string(140, 'x'));
    clock.Advance(timing.quietWait);
    receiver->Tick(clock.now);
    EXPECT_EQ(receiver->TakeOutput(), CancelBytes()) << "no start request once the minute is over";
    EXPECT_EQ(receiver->Result().outcome, Outcome::TimedOut);
}

TEST_F(ReceiverTest, ACorruptBlockIsNakedOnceTheLineIsQuietAndItsRepeatTaken)
{
    Start(Protocol::XmodemCrc, "/in/f");
    std::string bad = MakeBlock(1, Pattern(128), 128, Check::Crc);
    bad[40] ^= 0x01;
    EXPECT_EQ(Say(bad), "");
    EXPECT_EQ(Say("more noise"), "") << "still coming: no answer yet";
    EXPECT_EQ(Wait(timing.quietWait - milliseconds(1)), "");
    EXPECT_EQ(Wait(milliseconds(1)), kNakByte);
    EXPECT_EQ(Say(MakeBlock(1, Pattern(128), 128, Check::Crc)), kAckByte);
    EXPECT_EQ(Say(kEotByte), kAckByte);
    EXPECT_EQ(receiver->Result().outcome, Outcome::Completed);
    EXPECT_EQ(files.saved["/in/f"].bytes, Pattern(128));
    EXPECT_EQ(receiver->Progress().retries, 1u);
}

TEST_F(ReceiverTest, ABlockThatStopsShortIsNakedAfterASecondOfSilence)
{
    Start(Protocol::Xmodem, "/in/f");
    const std::string block = MakeBlock(1, Pattern(128), 128, Check::Sum);
    EXPECT_EQ(Say(block.substr(0, 100)), "");
    EXPECT_EQ(Wait(timing.byteWait - milliseconds(1)), "");
    EXPECT_EQ(Wait(milliseconds(1)), kNakByte);
    EXPECT_EQ(Say(block), kAckByte);
}

TEST_F(ReceiverTest, ARepeatedBlockIsAckedAndDroppedAndAWrongNumberNaked)
{
    Start(Protocol::XmodemCrc, "/in/f");
    const std::string one = MakeBlock(1, Pattern(128, 1), 128, Check::Crc);
    const std::string two = MakeBlock(2, Pattern(128, 2), 128, Check::Crc);
    EXPECT_EQ(Say(one), kAckByte);
    EXPECT_EQ(Say(one), kAckByte) << "the sender missed our ACK";
    EXPECT_EQ(Say(MakeBlock(3, Pattern(128, 3), 128, Check::Crc)), kNakByte);
    EXPECT_EQ(Say(two), kAckByte);
    EXPECT_EQ(Say(kEotByte), kAckByte);
    EXPECT_EQ(files.saved["/in/f"].bytes, Pattern(128, 1) + Pattern(128, 2));
}

TEST_F(ReceiverTest, TenErrorsInARowCancelAndSayWhichKind)
{
    Start(Protocol::XmodemCrc, "/in/f");
    std::string bad = MakeBlock(1, Pattern(128), 128, Check::Crc);
    bad.back() ^= 0x01;
    for (int i = 0; i < timing.tries - 1; ++i) {
        Say(bad);
        EXPECT_EQ(Wait(timing.quietWait), kNakByte) << "error " << i + 1;
    }
    EXPECT_EQ(Say(bad), CancelBytes());
    EXPECT_EQ(receiver->Result().outcome, Outcome::TooManyErrors);
    EXPECT_EQ(receiver->Result().lastWord, "SOH 1 ×10");
    EXPECT_EQ(files.openSinks, 0);
    EXPECT_TRUE(files.saved.empty());

    // A sender that stops: ten time-outs.
    Start(Protocol::XmodemCrc, "/in/f");
    Say(MakeBlock(1, Pattern(128), 128, Check::Crc));
    const std::string out = Wait(timing.blockWait * timing.tries);
    EXPECT_EQ(out, std::string(timing.tries - 1, static_cast<char>(kNak)) + CancelBytes());
    EXPECT_EQ(receiver->Result().outcome, Outcome::TimedOut);
    EXPECT_EQ(receiver->Result().reason, "发送方不再发送：连续 10 次等了 10 秒没有收到数据");
}

TEST_F(ReceiverTest, CanCanFromTheSenderEndsItAndLeavesNoFile)
{
    Start(Protocol::Xmodem1k, "/in/f");
    EXPECT_EQ(Say(MakeBlock(1, Pattern(1024), 1024, Check::Crc)), kAckByte);
    EXPECT_EQ(Say(Bytes({kCan, kCan, kBs, kBs})), "");
    EXPECT_EQ(receiver->Result().outcome, Outcome::CancelledByPeer);
    EXPECT_EQ(files.openSinks, 0);
    EXPECT_TRUE(files.saved.empty());
}

TEST_F(ReceiverTest, XmodemKeepsThePaddingUnlessGivenTheSize)
{
    Start(Protocol::Xmodem1k, "/in/f");
    Say(MakeBlock(1, Pattern(1000), 1024, Check::Crc));
    Say(kEotByte);
    EXPECT_EQ(files.saved["/in/f"].bytes, Pattern(1000) + std::string(24, static_cast<char>(kPad)));

    options.size = 1000;
    Start(Protocol::Xmodem1k, "/in/g");
    Say(MakeBlock(1, Pattern(1000), 1024, Check::Crc));
    Say(kEotByte);
    EXPECT_EQ(files.saved["/in/g"].bytes, Pattern(1000));
    EXPECT_EQ(receiver->Files().at(0).path, "/in/g");
    EXPECT_EQ(receiver->Files().at(0).size, 1000u);
}

TEST_F(ReceiverTest, YmodemTakesNameSizeAndTimeFromBlockZeroAndNaksTheFirstEot)
{
    StartYmodemFile("fw.bin", 1100, 1700000000);
    EXPECT_EQ(receiver->Progress().fileName, "fw.bin");
    EXPECT_EQ(receiver->Progress().fileSize, 1100u);
    EXPECT_EQ(Say(MakeBlock(1, Pattern(1024), 1024, Check::Crc)), kAckByte);
    EXPECT_EQ(Say(MakeBlock(2, Pattern(1100).substr(1024), 128, Check::Crc)), kAckByte);
    EXPECT_EQ(Say(kEotByte), kNakByte);
    EXPECT_TRUE(files.saved.empty()) << "not yet: a hit byte could pass for EOT";
    EXPECT_EQ(Say(kEotByte), kAckByte + kC);
    EXPECT_EQ(files.saved["/in/fw.bin"].bytes, Pattern(1100));
    EXPECT_EQ(files.saved["/in/fw.bin"].mtime, 1700000000);

    EXPECT_EQ(Say(kEotByte), kAckByte + kC) << "our ACK was lost: the sender repeats its EOT";
    EXPECT_EQ(Say(Header("", std::nullopt)), kAckByte);
    EXPECT_EQ(receiver->Result().outcome, Outcome::Completed);
    ASSERT_EQ(receiver->Files().size(), 1u);
    EXPECT_EQ(receiver->Files()[0].path, "/in/fw.bin");
}

TEST_F(ReceiverTest, ARepeatedBlockZeroIsAnsweredWithAckAndCAgain)
{
    StartYmodemFile("a", 5);
    EXPECT_EQ(Say(Header("a", 5)), kAckByte + kC);
    EXPECT_EQ(files.created.size(), 1u) << "the file is not made twice";
}

TEST_F(ReceiverTest, NamesFromTheSenderAreMadeSafeBeforeTheFileSideSeesThem)
{
    const std::pair<std::string, std::string> cases[] = {
        {"../../etc/passwd", "passwd"},
        {"sub/dir/.hidden", "hidden"},
        {"C:\\fw\\app.bin", "app.bin"},
        {"bad\x01name\x7f.txt", "bad_name_.txt"},
        {"..", "file"},
    };
    for (const auto &[sent, safe] : cases) {
        SCOPED_TRACE(sent);
        files.created.clear();
        StartYmodemFile(sent, 1);
        ASSERT_EQ(files.created.size(), 1u);
        EXPECT_EQ(files.created[0], std::make_pair(std::string("/in"), safe));
    }
}

TEST_F(ReceiverTest, AFileSideFailureCancelsNamingTheFileAndTheSystemsReason)
{
    // Disk full while writing.
    files.writeError = ENOSPC;
    files.writeLimit = 1024;
    StartYmodemFile("big.bin", 4096);
    EXPECT_EQ(Say(MakeBlock(1, Pattern(1024), 1024, Check::Crc)), kAckByte);
    EXPECT_EQ(Say(MakeBlock(2, Pattern(1024), 1024, Check::Crc)), CancelBytes());
    EXPECT_EQ(receiver->Result().outcome, Outcome::FileError);
    EXPECT_EQ(receiver->Result().file, "/in/big.bin");
    EXPECT_EQ(receiver->Result().reason, "无法写入文件“/in/big.bin”：" + std::string(std::strerror(ENOSPC)));
    EXPECT_EQ(files.openSinks, 0);
    files.writeError = 0;

    // No permission to create it: CAN instead of the ACK of block 0.
    files.createError = EACCES;
    Start(Protocol::Ymodem, "/in");
    EXPECT_EQ(Say(Header("x", 1)), CancelBytes());
    EXPECT_EQ(receiver->Result().systemError, EACCES);
    EXPECT_EQ(receiver->Result().file, "/in/x");

    // XMODEM makes its file at the start: a failure ends it before anything went out.
    Start(Protocol::XmodemCrc, "/in/f");
    EXPECT_TRUE(receiver->Finished());
    EXPECT_EQ(receiver->TakeOutput(), "");
    files.createError = 0;

    // The folder gone by the end: CAN instead of the last ACK.
    files.commitError = ENOENT;
    StartYmodemFile("late", 1);
    Say(MakeBlock(1, "z", 128, Check::Crc));
    EXPECT_EQ(Say(kEotByte), kNakByte);
    EXPECT_EQ(Say(kEotByte), CancelBytes());
    EXPECT_EQ(receiver->Result().reason, "无法保存文件“/in/late”：" + std::string(std::strerror(ENOENT)));
    EXPECT_TRUE(files.saved.empty());
    EXPECT_EQ(files.openSinks, 0);
}

TEST_F(ReceiverTest, ALostLineOrTheOperatorsCancelLeavesNothingUnderAFinalName)
{
    StartYmodemFile("a.bin", 2048);
    Say(MakeBlock(1, Pattern(1024), 1024, Check::Crc));
    receiver->LineLost(clock.now);
    EXPECT_EQ(receiver->TakeOutput(), "");
    EXPECT_EQ(receiver->Result().outcome, Outcome::LineLost);
    EXPECT_EQ(files.openSinks, 0);

    StartYmodemFile("a.bin", 2048);
    Say(MakeBlock(1, Pattern(1024), 1024, Check::Crc).substr(0, 500));
    receiver->Cancel(clock.now);
    EXPECT_EQ(receiver->TakeOutput(), CancelBytes());
    EXPECT_EQ(receiver->Result().outcome, Outcome::CancelledByUs);
    EXPECT_EQ(files.openSinks, 0);
    EXPECT_TRUE(files.saved.empty());
}

} // namespace
