// The sending engine against a scripted receiver on a fake clock: the start
// (C or NAK, a bootloader's banner and its stale C's), retries on NAK,
// garbage and silence, giving up, the receiver's cancel and the operator's,
// the line lost, files that cannot be read, the block sizes, and a whole
// YMODEM batch.
#include "transfer/core/file_sender.h"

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
const std::string kCanCan = Bytes({kCan, kCan});
const std::string kEotByte(1, static_cast<char>(kEot));

class SenderTest : public testing::Test {
protected:
    MemoryFileSide files;
    FakeClock clock;
    std::unique_ptr<FileSender> sender;
    Timing timing;

    void Start(Protocol protocol, std::vector<std::string> paths)
    {
        sender = std::make_unique<FileSender>(files, SendOptions{protocol, std::move(paths), timing}, clock.now);
    }
    void AddFile(const std::string &path, const std::string &bytes, int64_t mtime = 0)
    {
        files.sources[path].bytes = bytes;
        files.sources[path].mtime = mtime;
    }
    // The receiver says bytes; what the sender puts on the line in answer.
    std::string Say(const std::string &bytes)
    {
        sender->Received(bytes.data(), bytes.size(), clock.now);
        return sender->TakeOutput();
    }
    std::string Wait(milliseconds d) { return LetTimePass(*sender, clock, d); }

    // The sizes of the data blocks of a file of n bytes.
    std::vector<std::size_t> BlockSizes(Protocol protocol, const std::string &start, std::size_t n)
    {
        AddFile("/f", Pattern(n));
        Start(protocol, {"/f"});
        const Check check = start == kC ? Check::Crc : Check::Sum;
        std::vector<std::size_t> sizes;
        std::string sent;
        std::string out = Say(start);
        for (;;) {
            const auto items = ReadLine(out, check);
            if (items.size() != 1 || items[0].kind != LineItem::Block)
                break;
            sizes.push_back(items[0].data.size());
            sent += items[0].data;
            out = Say(kAckByte);
        }
        EXPECT_EQ(out, kEotByte);
        EXPECT_EQ(sent.substr(0, n), Pattern(n));
        EXPECT_EQ(sent.find_first_not_of(static_cast<char>(kPad), n), std::string::npos) << "padded with ^Z";
        return sizes;
    }
};

TEST_F(SenderTest, TheReceiversCOrNakChoosesTheCheckAndTheFirstBlockGoesOut)
{
    struct Case {
        Protocol protocol;
        std::string start;
        Check check;
        std::size_t blockSize;
    } cases[] = {
        {Protocol::Xmodem, kNakByte, Check::Sum, 128}, {Protocol::Xmodem, kC, Check::Crc, 128},
        {Protocol::XmodemCrc, kC, Check::Crc, 128},    {Protocol::XmodemCrc, kNakByte, Check::Sum, 128},
        {Protocol::Xmodem1k, kC, Check::Crc, 1024},    {Protocol::Xmodem1k, kNakByte, Check::Sum, 128},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(ProtocolName(c.protocol)) + " started with " + (c.start == kC ? "C" : "NAK"));
        AddFile("/f", Pattern(3000));
        Start(c.protocol, {"/f"});
        EXPECT_EQ(sender->TakeOutput(), "") << "nothing goes out before the receiver asks";
        const auto items = ReadLine(Say(c.start), c.check);
        ASSERT_EQ(items.size(), 1u);
        EXPECT_TRUE(items[0].intact);
        EXPECT_EQ(items[0].number, 1);
        EXPECT_EQ(items[0].data, Pattern(3000).substr(0, c.blockSize));
    }
}

TEST_F(SenderTest, ABlockNakedThreeTimesGoesAgainEachTimeThenTheNextFollows)
{
    AddFile("/f", Pattern(300));
    Start(Protocol::XmodemCrc, {"/f"});
    const std::string first = Say(kC);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Say(kNakByte), first) << "resend " << i + 1;
    const auto next = ReadLine(Say(kAckByte), Check::Crc);
    ASSERT_EQ(next.size(), 1u);
    EXPECT_EQ(next[0].number, 2);
    EXPECT_EQ(sender->Progress().retries, 3u);
    EXPECT_EQ(sender->Progress().fileBytes, 128u);
}

TEST_F(SenderTest, AGarbledAnswerCountsOnlyOnceTheLineIsQuiet)
{
    AddFile("/f", Pattern(300));
    Start(Protocol::XmodemCrc, {"/f"});
    const std::string first = Say(kC);

    // Noise, then the ACK it was hiding: taken.
    EXPECT_EQ(Say("\x7f\x55"), "");
    const auto next = ReadLine(Say(kAckByte), Check::Crc);
    ASSERT_EQ(next.size(), 1u);
    EXPECT_EQ(next[0].number, 2);

    // Noise alone: the block goes again once the line has been quiet.
    EXPECT_EQ(Say("\x55"), "");
    EXPECT_EQ(Wait(timing.quietWait - milliseconds(1)), "");
    const auto again = ReadLine(Wait(milliseconds(1)), Check::Crc);
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].number, 2);
}

TEST_F(SenderTest, ALostAnswerTimesOutAndTheBlockGoesAgain)
{
    AddFile("/f", Pattern(300));
    Start(Protocol::XmodemCrc, {"/f"});
    const std::string first = Say(kC);
    EXPECT_EQ(Wait(timing.answerWait - milliseconds(1)), "");
    EXPECT_EQ(Wait(milliseconds(1)), first);
    EXPECT_EQ(ReadLine(Say(kAckByte), Check::Crc).at(0).number, 2);
}

TEST_F(SenderTest, AReceiverThatNeverStartsOrStopsAnsweringIsGivenUpWithAClearReason)
{
    AddFile("/f", Pattern(300));
    Start(Protocol::Ymodem, {"/f"});
    EXPECT_EQ(Wait(timing.startWait - milliseconds(1)), "");
    EXPECT_FALSE(sender->Finished());
    EXPECT_EQ(Wait(milliseconds(1)), CancelBytes());
    EXPECT_EQ(sender->Result().outcome, Outcome::TimedOut);
    EXPECT_NE(sender->Result().reason.find("60 秒内没有收到 C 或 NAK"), std::string::npos) << sender->Result().reason;

    Start(Protocol::XmodemCrc, {"/f"});
    const std::string first = Say(kC);
    Say(kAckByte);
    const TimePoint sent = clock.now;
    const std::string out = Wait(timing.answerWait * timing.tries);
    EXPECT_EQ(sender->Result().outcome, Outcome::TimedOut);
    EXPECT_EQ(clock.now - sent, timing.answerWait * timing.tries);
    const auto items = ReadLine(out, Check::Crc);
    ASSERT_EQ(items.size(), static_cast<std::size_t>(timing.tries - 1 + 2 * kCancelBytes));
    for (int i = 0; i < timing.tries - 1; ++i)
        EXPECT_EQ(items[i].number, 2) << "resend " << i;
    EXPECT_EQ(sender->Result().reason, "第 2 块发出后对方没有应答（发了 10 次，每次等 10 秒）");
    EXPECT_EQ(sender->Result().lastWord, "C, ACK");
}

TEST_F(SenderTest, TenRefusalsOfOneBlockAreTooManyErrors)
{
    AddFile("/f", Pattern(300));
    Start(Protocol::XmodemCrc, {"/f"});
    Say(kC);
    for (int i = 0; i < timing.tries - 1; ++i)
        EXPECT_FALSE(Say(kNakByte).empty());
    EXPECT_EQ(Say(kNakByte), CancelBytes());
    EXPECT_EQ(sender->Result().outcome, Outcome::TooManyErrors);
    EXPECT_EQ(sender->Result().lastWord, "C, NAK ×10");
}

TEST_F(SenderTest, CanCanFromTheReceiverEndsTheTransferButOneCanDoesNot)
{
    AddFile("/f", Pattern(300));
    Start(Protocol::XmodemCrc, {"/f"});
    Say(kC);
    EXPECT_EQ(Say(Bytes({kCan})), "");
    EXPECT_EQ(ReadLine(Say(kAckByte), Check::Crc).at(0).number, 2) << "a lone CAN is noise";
    EXPECT_EQ(Say(kCanCan), "");
    EXPECT_EQ(sender->Result().outcome, Outcome::CancelledByPeer);
    EXPECT_EQ(sender->Result().lastWord, "C, CAN, ACK, CAN ×2");
    EXPECT_EQ(sender->Deadline(), TimePoint::max());
}

TEST_F(SenderTest, StaleCsFromABootloaderAreNeverTakenForAnAnswer)
{
    // U-Boot's loady prints a banner, then sends C once a second until the
    // first block comes; some of them cross the block on the line.
    AddFile("/f", Pattern(2000));
    Start(Protocol::Ymodem, {"/f"});
    EXPECT_EQ(Say("## Ready for binary (ymodem) download to 0x82000000 at 115200 bps...\r\n"), "");
    const auto header = ReadLine(Say("CCC"), Check::Crc);
    ASSERT_EQ(header.size(), 1u);
    EXPECT_EQ(header[0].number, 0);
    EXPECT_EQ(Say(kC), "") << "a C while block 0 waits is the receiver's start, not an answer";
    EXPECT_EQ(Wait(timing.quietWait), "") << "nor garbage that would have block 0 sent again";
    const auto data = ReadLine(Say(kAckByte + kC), Check::Crc);
    ASSERT_EQ(data.size(), 1u);
    EXPECT_EQ(data[0].number, 1);
    EXPECT_EQ(Say(kC + kC), "");
    EXPECT_EQ(ReadLine(Say(kAckByte), Check::Crc).at(0).number, 2);
    EXPECT_EQ(sender->Progress().retries, 0u);
}

TEST_F(SenderTest, TheOperatorsCancelReachesTheReceiverWhereItLooksForABlock)
{
    AddFile("/f", Pattern(3000));

    // Nothing of the block has gone: it is dropped, the CANs go at once.
    Start(Protocol::Xmodem1k, {"/f"});
    sender->Received("C", 1, clock.now);
    sender->Cancel(clock.now);
    EXPECT_EQ(sender->TakeOutput(), CancelBytes());
    EXPECT_EQ(sender->Result().outcome, Outcome::CancelledByUs);

    // Part of it has gone: the rest follows, and the CANs come after the
    // receiver's answer (it empties its input once it has answered).
    Start(Protocol::Xmodem1k, {"/f"});
    sender->Received("C", 1, clock.now);
    const std::string block(sender->Output());
    sender->OutputWritten(100);
    sender->Cancel(clock.now);
    EXPECT_EQ(sender->TakeOutput(), block.substr(100));
    EXPECT_TRUE(sender->Cancelling());
    EXPECT_FALSE(sender->Finished());
    EXPECT_EQ(Say(kAckByte), CancelBytes());
    EXPECT_EQ(sender->Result().outcome, Outcome::CancelledByUs);
    EXPECT_EQ(sender->Result().reason, "已取消传输");

    // No answer comes: the CANs go when it would have been given up.
    Start(Protocol::Xmodem1k, {"/f"});
    Say(kC);
    sender->Cancel(clock.now);
    EXPECT_EQ(Wait(timing.answerWait - milliseconds(1)), "");
    EXPECT_EQ(Wait(milliseconds(1)), CancelBytes());
    EXPECT_EQ(sender->Result().outcome, Outcome::CancelledByUs);
}

TEST_F(SenderTest, ALostLineEndsTheTransferWithNothingMoreToSend)
{
    AddFile("/f", Pattern(3000));
    Start(Protocol::Xmodem1k, {"/f"});
    sender->Received("C", 1, clock.now);
    sender->LineLost(clock.now);
    EXPECT_EQ(sender->TakeOutput(), "");
    EXPECT_EQ(sender->Result().outcome, Outcome::LineLost);
    EXPECT_EQ(Say(kAckByte), "") << "a finished engine takes nothing more";
}

TEST_F(SenderTest, AFileThatCannotBeReadEndsTheTransferNamingItAndTheSystemsReason)
{
    files.sources["/data/fw.bin"].bytes = Pattern(3000);
    files.sources["/data/fw.bin"].readError = EIO;
    files.sources["/data/fw.bin"].failAt = 2000;
    Start(Protocol::Xmodem1k, {"/data/fw.bin"});
    Say(kC);
    EXPECT_EQ(Say(kAckByte), CancelBytes());
    EXPECT_EQ(sender->Result().outcome, Outcome::FileError);
    EXPECT_EQ(sender->Result().file, "/data/fw.bin");
    EXPECT_EQ(sender->Result().systemError, EIO);
    EXPECT_EQ(sender->Result().reason, "无法读取文件“/data/fw.bin”：" + std::string(std::strerror(EIO)));

    // One that cannot be opened ends it before anything went on the line.
    Start(Protocol::Xmodem1k, {"/data/missing.bin"});
    EXPECT_TRUE(sender->Finished());
    EXPECT_EQ(sender->TakeOutput(), "");
    EXPECT_EQ(sender->Result().systemError, ENOENT);

    // In a batch, the second file is opened when its turn comes.
    AddFile("/a", "a");
    Start(Protocol::Ymodem, {"/a", "/data/missing.bin"});
    Say(kC);
    Say(kAckByte + kC);
    EXPECT_EQ(Say(kAckByte), kEotByte);
    EXPECT_EQ(Say(kAckByte), "");
    EXPECT_EQ(Say(kC), CancelBytes());
    EXPECT_EQ(sender->Result().file, "/data/missing.bin");
}

TEST_F(SenderTest, LongBlocksOnlyWithCrcAndAShortTailNeverCarriesMoreThan127BytesOfPadding)
{
    using Sizes = std::vector<std::size_t>;
    EXPECT_EQ(BlockSizes(Protocol::Xmodem1k, kC, 0), Sizes{});
    EXPECT_EQ(BlockSizes(Protocol::Xmodem1k, kC, 1), Sizes{128});
    EXPECT_EQ(BlockSizes(Protocol::Xmodem1k, kC, 896), Sizes(7, 128));
    EXPECT_EQ(BlockSizes(Protocol::Xmodem1k, kC, 897), Sizes{1024});
    EXPECT_EQ(BlockSizes(Protocol::Xmodem1k, kC, 1024), Sizes{1024});
    EXPECT_EQ(BlockSizes(Protocol::Xmodem1k, kC, 1025), (Sizes{1024, 128}));
    EXPECT_EQ(BlockSizes(Protocol::Xmodem1k, kNakByte, 300), Sizes(3, 128));
    EXPECT_EQ(BlockSizes(Protocol::XmodemCrc, kC, 1025), Sizes(9, 128));
    EXPECT_EQ(BlockSizes(Protocol::Xmodem, kNakByte, 129), Sizes(2, 128));
}

TEST_F(SenderTest, AYmodemBatchNamesEachFileAndEndsWithAnEmptyBlockZero)
{
    AddFile("/dir/first.bin", Pattern(2000), 1700000000);
    AddFile("/other/second.txt", "", 0);
    Start(Protocol::Ymodem, {"/dir/first.bin", "/other/second.txt"});

    auto header = ReadLine(Say(kC), Check::Crc);
    ASSERT_EQ(header.size(), 1u);
    ASSERT_EQ(header[0].number, 0);
    FileHeader h = ParseHeader(reinterpret_cast<const uint8_t *>(header[0].data.data()), header[0].data.size());
    EXPECT_EQ(h.name, "first.bin");
    EXPECT_EQ(h.size, 2000u);
    EXPECT_EQ(h.mtime, 1700000000);
    EXPECT_EQ(h.mode, 0100644u);
    EXPECT_EQ(header[0].data.substr(0, 34),
              "first.bin" + std::string(1, '\0') + "2000 14524770400 100644" + std::string(1, '\0'));

    EXPECT_EQ(Say(kAckByte), "") << "the data waits for the receiver's C";
    EXPECT_EQ(ReadLine(Say(kC), Check::Crc).at(0).data.size(), 1024u);
    EXPECT_EQ(ReadLine(Say(kAckByte), Check::Crc).at(0).data.size(), 1024u) << "976 bytes left: one long block";
    EXPECT_EQ(Say(kAckByte), kEotByte);
    EXPECT_EQ(Say(kNakByte), kEotByte) << "the first EOT NAKed is no error";
    EXPECT_EQ(Say(kAckByte), "");
    EXPECT_EQ(sender->Progress().retries, 0u);

    header = ReadLine(Say(kC), Check::Crc);
    h = ParseHeader(reinterpret_cast<const uint8_t *>(header.at(0).data.data()), header.at(0).data.size());
    EXPECT_EQ(h.name, "second.txt");
    EXPECT_EQ(h.size, 0u);
    EXPECT_EQ(sender->Progress().fileIndex, 1);
    EXPECT_EQ(Say(kAckByte + kC), kEotByte) << "an empty file has no data block";
    EXPECT_EQ(Say(kAckByte), "");

    const auto end = ReadLine(Say(kC), Check::Crc);
    ASSERT_EQ(end.size(), 1u);
    EXPECT_EQ(end[0].number, 0);
    EXPECT_EQ(end[0].data, std::string(128, '\0'));
    EXPECT_FALSE(sender->Finished());
    Say(kAckByte);
    EXPECT_EQ(sender->Result().outcome, Outcome::Completed);
    EXPECT_EQ(sender->Progress().totalBytes, 2000u);
    EXPECT_EQ(sender->Progress().fileCount, 2);
}

TEST_F(SenderTest, AReceiverThatSaysNothingToTheEndOfTheBatchHasTheFilesAnyway)
{
    AddFile("/a", "a");
    Start(Protocol::Ymodem, {"/a"});
    Say(kC);
    Say(kAckByte + kC);
    Say(kAckByte);
    Say(kAckByte);
    EXPECT_EQ(ReadLine(Say(kC), Check::Crc).at(0).number, 0);
    Wait(timing.answerWait);
    EXPECT_EQ(sender->Result().outcome, Outcome::Completed);
}

} // namespace
