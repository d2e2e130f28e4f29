// Our sender into our receiver through a pseudo-terminal, the receiver on
// the slave end opened as a serial port is: every variant, a batch with the
// sizes carried over, and the device lost in the middle (the master end
// closes), after which nothing is left under the final name.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/transfer/core/engine_loop.h"
#include "tests/transfer/core/pty_line.h"
#include "tests/transfer/core/temp_folder.h"
#include "transfer/core/file_receiver.h"
#include "transfer/core/file_sender.h"
#include "transfer/core/posix_file_side.h"

namespace {

using namespace transfer;
using namespace transfertest;
using std::chrono::seconds;

constexpr seconds kLimit{60};

class EnginePair : public testing::Test {
protected:
    TempFolder tmp;
    PtyLine line;
    PosixFileSide files;
    int port = -1;

    void SetUp() override
    {
        port = line.OpenSlave();
        ASSERT_GE(port, 0);
    }
    void TearDown() override { ::close(port); }

    std::string Describe(const TransferEngine &engine)
    {
        return engine.Result().reason + " (last word: " + engine.Result().lastWord + ")";
    }
};

TEST_F(EnginePair, EveryXmodemVariantCarriesAFileAndCutsThePaddingWhenTheSizeIsKnown)
{
    const std::string bytes = Pattern(5000);
    WriteFile(tmp / "sent.bin", bytes);
    for (Protocol protocol : {Protocol::Xmodem, Protocol::XmodemCrc, Protocol::Xmodem1k}) {
        SCOPED_TRACE(ProtocolName(protocol));
        const std::string folder = tmp.Folder(ProtocolName(protocol));
        ReceiveOptions options;
        options.protocol = protocol;
        options.target = folder + "/got.bin";
        options.size = bytes.size();
        FileReceiver receiver(files, options, Clock::now());
        FileSender sender(files, {protocol, {tmp / "sent.bin"}, {}}, Clock::now());
        ASSERT_TRUE(DriveEngines({{&sender, line.Master()}, {&receiver, port}}, kLimit));
        EXPECT_EQ(sender.Result().outcome, Outcome::Completed) << Describe(sender);
        EXPECT_EQ(receiver.Result().outcome, Outcome::Completed) << Describe(receiver);
        EXPECT_EQ(ReadFile(folder + "/got.bin"), bytes);
        EXPECT_EQ(tmp.Names(folder), std::vector<std::string>{"got.bin"});
    }
}

TEST_F(EnginePair, AYmodemBatchArrivesWithItsNamesSizesAndTimes)
{
    const std::string out = tmp.Folder("out");
    const std::string in = tmp.Folder("in");
    std::vector<std::string> paths;
    const std::size_t sizes[] = {0, 1, 128, 1025, 300000};
    for (std::size_t size : sizes) {
        paths.push_back(out + "/f" + std::to_string(size));
        WriteFile(paths.back(), Pattern(size, static_cast<uint32_t>(size)));
        SetModificationTime(paths.back(), 1500000000 + static_cast<int64_t>(size));
    }
    WriteFile(in + "/f1", "taken"); // the name is in use: the file gets "f1 (2)"

    ReceiveOptions options;
    options.target = in;
    FileReceiver receiver(files, options, Clock::now());
    FileSender sender(files, {Protocol::Ymodem, paths, {}}, Clock::now());
    ASSERT_TRUE(DriveEngines({{&sender, line.Master()}, {&receiver, port}}, kLimit));
    EXPECT_EQ(sender.Result().outcome, Outcome::Completed) << Describe(sender);
    EXPECT_EQ(receiver.Result().outcome, Outcome::Completed) << Describe(receiver);

    EXPECT_EQ(ReadFile(in + "/f1"), "taken");
    for (std::size_t size : sizes) {
        const std::string name = size == 1 ? "f1 (2)" : "f" + std::to_string(size);
        SCOPED_TRACE(name);
        EXPECT_EQ(ReadFile(in + "/" + name), Pattern(size, static_cast<uint32_t>(size)));
        EXPECT_EQ(ModificationTime(in + "/" + name), 1500000000 + static_cast<int64_t>(size));
    }
    EXPECT_EQ(tmp.Names(in), (std::vector<std::string>{"f0", "f1", "f1 (2)", "f1025", "f128", "f300000"}));
    ASSERT_EQ(receiver.Files().size(), 5u);
    EXPECT_EQ(receiver.Files()[1].path, in + "/f1 (2)");
    EXPECT_EQ(receiver.Progress().totalBytes, sender.Progress().totalBytes);
}

TEST_F(EnginePair, TheDeviceLostInTheMiddleLeavesNothingUnderTheFinalName)
{
    WriteFile(tmp / "big.bin", Pattern(200000));
    const std::string in = tmp.Folder("in");
    ReceiveOptions options;
    options.target = in;
    FileReceiver receiver(files, options, Clock::now());
    FileSender sender(files, {Protocol::Ymodem, {tmp / "big.bin"}, {}}, Clock::now());
    ASSERT_TRUE(DriveEngines({{&sender, line.Master()}, {&receiver, port}}, kLimit, [&] {
        if (receiver.Progress().blocks >= 50 && !sender.Finished()) {
            sender.LineLost(Clock::now()); // the adapter is pulled: our end of it goes
            line.CloseMaster();
        }
    }));
    EXPECT_EQ(receiver.Result().outcome, Outcome::LineLost) << Describe(receiver);
    EXPECT_EQ(tmp.Names(in), std::vector<std::string>{});
}

TEST_F(EnginePair, TheTargetFolderRemovedInTheMiddleCancelsBothSidesNamingTheFileAndTheReason)
{
    WriteFile(tmp / "big.bin", Pattern(200000));
    const std::string in = tmp.Folder("in");
    ReceiveOptions options;
    options.target = in;
    FileReceiver receiver(files, options, Clock::now());
    FileSender sender(files, {Protocol::Ymodem, {tmp / "big.bin"}, {}}, Clock::now());
    bool removed = false;
    ASSERT_TRUE(DriveEngines({{&sender, line.Master()}, {&receiver, port}}, kLimit, [&] {
        if (receiver.Progress().blocks >= 50 && !removed) {
            TempFolder::Remove(in);
            removed = true;
        }
    }));
    EXPECT_EQ(receiver.Result().outcome, Outcome::FileError) << Describe(receiver);
    EXPECT_EQ(receiver.Result().reason, "无法保存文件“" + in + "/big.bin”：No such file or directory");
    EXPECT_EQ(sender.Result().outcome, Outcome::CancelledByPeer) << Describe(sender);
    EXPECT_THAT(sender.Result().lastWord, testing::EndsWith("CAN ×2"));
}

} // namespace
