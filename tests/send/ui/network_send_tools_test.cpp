// The network panel's send tools on a real window against peers on
// 127.0.0.1: each send option byte for byte as a client and as a server,
// files through the connection's send queue with a bounded amount queued,
// repeat with a slow peer, and what ends them.  With no option used, the
// panel sends as it always did.
#include <string>

#include <gtest/gtest.h>

#include <QPushButton>
#include <QSettings>

#include "compat/rtl/handler_guard.h"
#include "compat/scktcomp/scktcomp.h"
#include "compat/vcl/stdctrls.h"
#include "memo/view/memo.h"
#include "send/ui/network_send_line.h"
#include "send/ui/send_file_progress.h"
#include "send/ui/send_tools.h"
#include "tests/send/core/generated_stream.h"
#include "tests/support/loopback_peer.h"
#include "tests/support/qt_test_support.h"
#include "window/form1.h"
#include "window/panel_states.h"

using dctest::Gbk;
using dctest::ProcessEventsUntil;
using nettest::PeerConnection;
using nettest::PeerListener;

namespace {

class NetworkSendTools : public testing::Test {
protected:
    void SetUp() override
    {
        char dir[] = "/tmp/dc-network-send-tools.XXXXXX";
        folder = mkdtemp(dir);
        QSettings("dualconsole", "dualconsole").clear();
        form = new TForm1(Application);
        form->ServerPort = serverPort.Port();
    }
    void TearDown() override
    {
        delete form;
        std::system(("rm -rf '" + folder + "'").c_str());
    }

    SendTools &Tools() { return *form->NetworkSend; }
    // The panel as a client of a listener of the test's; the peer it got.
    PeerConnection ConnectClient()
    {
        form->ComboBox2->SetItemIndex(int(NetworkMode::Client));
        form->ComboBox2Change(form->ComboBox2);
        form->Edit1->SetText("127.0.0.1");
        form->Edit2->SetText(std::to_string(listener.Port()));
        form->Button4->Click();
        EXPECT_TRUE(ProcessEventsUntil([&] { return form->ClientSocket1->Socket()->Connected(); }));
        return listener.Accept();
    }
    PeerConnection JoinServer()
    {
        if (!form->ServerSocket1->Active())
            form->Button4->Click();
        const int before = form->ServerSocket1->Socket()->ActiveConnections();
        PeerConnection peer = PeerConnection::Connect(serverPort.Port());
        EXPECT_TRUE(ProcessEventsUntil([&] { return form->ServerSocket1->Socket()->ActiveConnections() > before; }));
        return peer;
    }
    void Send(const AnsiString &memoText)
    {
        form->Memo4->SetText(memoText);
        form->Button3->Click();
    }
    static std::string Receive(PeerConnection &peer, std::size_t count)
    {
        ProcessEventsUntil([&] {
            peer.Poll();
            return peer.Received().size() >= count;
        });
        return peer.Received();
    }
    SendFileProgress *ProgressBox() const
    {
        return form->Widget()->window()->findChild<SendFileProgress *>(SendFileProgress::kObjectName);
    }

    PeerListener listener;
    nettest::RefusingPort serverPort;
    std::string folder;
    TForm1 *form = nullptr;
    dctest::BoxRecorder boxes;
};

TEST_F(NetworkSendTools, EachOptionReachesTheServerByteForByte)
{
    PeerConnection peer = ConnectClient();
    std::string expected;
    struct Step {
        SendOptions options;
        const char *memo;
        std::string wire;
    };
    SendOptions lf, crHexEnding, plainEnding;
    lf.format.lineBreak = LineBreak::Lf;
    crHexEnding.format = SendFormat{LineBreak::Cr, SendEnding::Cr, true};
    plainEnding.format = SendFormat{LineBreak::Cr, SendEnding::CrLf, false};
    using namespace std::string_literals;
    for (const Step &step :
         {Step{SendOptions{}, "a\r\nb\r\n", "a\r\nb\r\n"}, Step{lf, "a\r\nb", "a\nb"},
          Step{crHexEnding, "00 ff\r\n7e", "\0\xff\x7e\r"s}, Step{plainEnding, "x\r\ny", "x\ry\r\n"}}) {
        Tools().SetOptions(step.options);
        Send(step.memo);
        expected += step.wire;
        EXPECT_EQ(Receive(peer, expected.size()), expected);
    }
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_FALSE(form->ClientSocket1->OnWrite) << "plain sends do not listen for the queue";
}

TEST_F(NetworkSendTools, AsAServerOptionsAndFilesGoToTheOldestClientOnly)
{
    PeerConnection oldest = JoinServer();
    PeerConnection newer = JoinServer();
    SendOptions o;
    o.format.ending = SendEnding::Lf;
    Tools().SetOptions(o);
    Send("hello");
    EXPECT_EQ(Receive(oldest, 6), "hello\n");
    const std::string path = folder + "/data.bin";
    ASSERT_TRUE(sendtest::WriteGeneratedFile(path, 1 << 20, 21));
    Tools().SendFile(QString::fromStdString(path));
    sendtest::StreamChecker checker(21);
    oldest.TakeReceived();
    ASSERT_TRUE(ProcessEventsUntil([&] {
        oldest.Poll();
        const std::string got = oldest.TakeReceived();
        checker.Take(got.data(), got.size());
        return checker.Received() >= (1u << 20) && !Tools().Busy();
    }));
    EXPECT_EQ(checker.FirstDifference(), -1);
    newer.Poll();
    EXPECT_EQ(newer.Received(), "");
}

TEST_F(NetworkSendTools, WithNoClientTheServerSaysListIndexOutOfBoundsAsAlways)
{
    form->Button4->Click(); // start, nobody joins
    Tools().SetOptions(SendOptions{});
    Send("x");
    const std::string path = folder + "/data.bin";
    ASSERT_TRUE(sendtest::WriteGeneratedFile(path, 100, 22));
    // As the menu's "Send file…" runs it: guarded, as a handler.
    RunGuarded(nullptr, [&] { Tools().SendFile(QString::fromStdString(path)); });
    ASSERT_EQ(boxes.errors.size(), 2u);
    for (const AnsiString &error : boxes.errors)
        EXPECT_EQ(error, "List index out of bounds (0)");
    EXPECT_EQ(ProgressBox(), nullptr);
}

TEST_F(NetworkSendTools, A64MiBFileGoesWholeWithABoundedQueue)
{
    PeerConnection peer = ConnectClient();
    const std::string path = folder + "/image.bin";
    constexpr uint64_t kSize = 64u << 20;
    ASSERT_TRUE(sendtest::WriteGeneratedFile(path, kSize, 23));
    Tools().SendFile(QString::fromStdString(path));
    ASSERT_NE(ProgressBox(), nullptr);
    sendtest::StreamChecker checker(23);
    std::size_t maxPending = 0;
    ASSERT_TRUE(ProcessEventsUntil([&] {
        maxPending = std::max(maxPending, form->ClientSocket1->Socket()->PendingSendBytes());
        peer.Poll(256 * 1024);
        const std::string got = peer.TakeReceived();
        checker.Take(got.data(), got.size());
        return checker.Received() >= kSize && !Tools().Busy();
    }));
    EXPECT_EQ(checker.FirstDifference(), -1);
    EXPECT_LE(maxPending, NetworkSendLine::kQueueBytes + 65535);
    EXPECT_TRUE(form->ClientSocket1->OnWrite) << "a file send listens for the queue to drain";
    ASSERT_TRUE(ProcessEventsUntil([&] { return ProgressBox() == nullptr; }));
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(NetworkSendTools, RepeatToASlowPeerSkipsTicksAndSendsWholeMessages)
{
    PeerConnection peer = ConnectClient();
    peer.ShrinkReceiveBuffer(65536);
    const std::string message = "<" + std::string(512 * 1024, 'n') + ">";
    form->Memo4->SetText(message);
    Tools().StartRepeat(10);
    ASSERT_TRUE(Tools().Repeating());
    std::size_t maxPending = 0;
    ASSERT_TRUE(ProcessEventsUntil([&] {
        maxPending = std::max(maxPending, form->ClientSocket1->Socket()->PendingSendBytes());
        peer.Poll(16384);
        return peer.Received().size() >= 3 * message.size();
    }));
    Tools().StopRepeat();
    ASSERT_TRUE(ProcessEventsUntil([&] {
        peer.Poll();
        return !Tools().Busy() && peer.Received().size() % message.size() == 0;
    }));
    const std::string &got = peer.Received();
    for (std::size_t at = 0; at < got.size(); at += message.size())
        ASSERT_EQ(got.compare(at, message.size(), message), 0) << "message at " << at << " is not whole";
    // Never more than one message waits in the program's queue.
    EXPECT_LE(maxPending, message.size());
}

TEST_F(NetworkSendTools, RepeatStopsWhenTheConnectionEnds)
{
    PeerConnection peer = ConnectClient();
    form->Memo4->SetText("poll\r\n");
    Tools().StartRepeat(10);
    EXPECT_EQ(Receive(peer, 12).substr(0, 12), "poll\r\npoll\r\n");
    peer.Close();
    ASSERT_TRUE(ProcessEventsUntil([&] { return !Tools().Repeating(); }));
    EXPECT_TRUE(boxes.boxes.empty());
    // Not connected: it stops at once, as a send then does nothing.
    Tools().StartRepeat(10);
    EXPECT_FALSE(Tools().Repeating());
}

TEST_F(NetworkSendTools, AFileStoppedByTheServerLeavingSaysHowFarItGot)
{
    PeerConnection peer = ConnectClient();
    peer.ShrinkReceiveBuffer(8192);
    const std::string path = folder + "/big.bin";
    ASSERT_TRUE(sendtest::WriteGeneratedFile(path, 64u << 20, 24));
    Tools().SendFile(QString::fromStdString(path));
    ASSERT_TRUE(ProcessEventsUntil([&] { return form->ClientSocket1->Socket()->PendingSendBytes() > 0; }));
    peer.Reset();
    ASSERT_TRUE(ProcessEventsUntil([&] { return !Tools().Busy() && !boxes.boxes.empty(); }));
    const std::string text = dctest::Utf8(boxes.boxes[0].text);
    EXPECT_EQ(text.rfind("连接未建立或已断开，文件未发送完（已发送 ", 0), 0u) << text;
    EXPECT_NE(text.find(" / 67108864 字节）。"), std::string::npos) << text;
}

} // namespace
