// The serial panel's send tools on a real window against a pseudo-terminal:
// each send option as the far end receives it, hex errors, paced, file and
// repeated sends, XON/XOFF from the far end, and the options kept between
// runs.  With no option used, the panel sends as it always did.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <typeinfo>

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QTimer>

#include "compat/comm/comm.h"
#include "compat/vcl/stdctrls.h"
#include "memo/view/memo.h"
#include "memo/view/memo_view.h"
#include "send/ui/send_file_progress.h"
#include "send/ui/send_tools.h"
#include "tests/compat/comm/pty_pair.h"
#include "tests/send/core/generated_stream.h"
#include "tests/support/qt_test_support.h"
#include "window/form1.h"

namespace {

using dctest::Gbk;
using dctest::ProcessEventsUntil;

constexpr int kCom4 = 3;
constexpr int k115200 = 11;

SendOptions With(LineBreak lineBreak, SendEnding ending, bool hex = false)
{
    SendOptions o;
    o.format = SendFormat{lineBreak, ending, hex};
    return o;
}

class SerialSendTools : public testing::Test {
protected:
    SerialSendTools() : link("COM4", pty.slavePath())
    {
        char dir[] = "/tmp/dc-serial-send-tools.XXXXXX";
        folder = mkdtemp(dir);
        QSettings("dualconsole", "dualconsole").clear(); // the options start as a first run has them
        form = new TForm1(Application);
        form->ComboBox1->SetItemIndex(kCom4);
        form->ComboBox3->SetItemIndex(k115200);
    }
    ~SerialSendTools() override
    {
        delete form;
        std::system(("rm -rf '" + folder + "'").c_str());
    }

    void Open()
    {
        form->Button1->Click();
        ASSERT_EQ(form->Button1->Caption(), Gbk("关闭串口")) << "the port did not open";
    }
    SendTools &Tools() { return *form->SerialSend; }
    void Send(const AnsiString &memoText)
    {
        form->Memo2->SetText(memoText);
        form->Button2->Click();
    }
    // What the far end has received, waiting (bounded) for count bytes.
    std::string FarEnd(std::size_t count)
    {
        std::string got;
        ProcessEventsUntil([&] {
            got += pty.Receive(count - got.size(), 0);
            return got.size() >= count;
        });
        return got;
    }
    // Nothing more than what came so far arrives: a marker sent plainly
    // afterwards is the very next thing the far end reads.
    void ExpectNothingMoreThen(const std::string &marker)
    {
        Tools().SetOptions(SendOptions{});
        Send(marker);
        EXPECT_EQ(FarEnd(marker.size()), marker);
    }
    SendFileProgress *ProgressBox() const
    {
        return form->Widget()->window()->findChild<SendFileProgress *>(SendFileProgress::kObjectName);
    }

    PtyPair pty;
    ComNameLink link;
    std::string folder;
    TForm1 *form = nullptr;
    dctest::BoxRecorder boxes;
};

struct OptionCase {
    const char *name;
    SendOptions options;
    std::string memo;
    std::string farEnd;
};

void PrintTo(const OptionCase &c, std::ostream *os) { *os << c.name; }

class SerialSendOption : public SerialSendTools, public testing::WithParamInterface<OptionCase> {};

TEST_P(SerialSendOption, ReachesTheFarEndByteForByte)
{
    Open();
    Tools().SetOptions(GetParam().options);
    Send(GetParam().memo);
    EXPECT_EQ(FarEnd(GetParam().farEnd.size()), GetParam().farEnd);
    ExpectNothingMoreThen("|end");
    EXPECT_TRUE(boxes.boxes.empty());
}

using namespace std::string_literals;

INSTANTIATE_TEST_SUITE_P(
    Table, SerialSendOption,
    testing::Values(OptionCase{"Default", SendOptions{}, "a\r\nb\r\n", "a\r\nb\r\n"},
                    OptionCase{"LfBreaks", With(LineBreak::Lf, SendEnding::None), "a\r\nb\r\n", "a\nb\n"},
                    OptionCase{"CrBreaks", With(LineBreak::Cr, SendEnding::None), "a\r\nb", "a\rb"},
                    OptionCase{"CrEnding", With(LineBreak::CrLf, SendEnding::Cr), "AT", "AT\r"},
                    OptionCase{"LfEnding", With(LineBreak::CrLf, SendEnding::Lf), "AT", "AT\n"},
                    OptionCase{"CrLfEndingAfterLfBreaks", With(LineBreak::Lf, SendEnding::CrLf), "a\r\nb", "a\nb\r\n"},
                    OptionCase{"Hex", With(LineBreak::CrLf, SendEnding::None, true), "55 AA 0d0a\r\n00 ff",
                               "\x55\xaa\r\n\0\xff"s},
                    OptionCase{"HexWithEnding", With(LineBreak::CrLf, SendEnding::CrLf, true), "31 32", "12\r\n"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(SerialSendTools, APlainSendLeavesThePortsEventsUnassigned)
{
    Open();
    // The panel's own hang-up handler (a lost device's mark) is there from the
    // start; a plain send puts nothing in front of it.
    const std::type_info &hangup = form->Comm1->OnRequestHangup.target_type();
    Send("plain");
    EXPECT_EQ(FarEnd(5), "plain");
    EXPECT_FALSE(form->Comm1->OnSendDataEmpty);
    EXPECT_EQ(form->Comm1->OnRequestHangup.target_type(), hangup);
}

TEST_F(SerialSendTools, BadHexShowsWhereSelectsItAndSendsNothing)
{
    Open();
    Tools().SetOptions(With(LineBreak::CrLf, SendEnding::CrLf, true));
    Send("55 AA\r\n0G");
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].caption, Gbk("提示"));
    EXPECT_EQ(boxes.boxes[0].text, Gbk("十六进制数据有误：第 2 行第 2 个字符“G”不是十六进制数字，未发送。"));
    EXPECT_EQ(form->Memo2->SelStart(), 8);
    EXPECT_EQ(form->Memo2->SelLength(), 1);
    ExpectNothingMoreThen("after");
}

TEST_F(SerialSendTools, APacedSendKeepsItsPausesWhileTheWindowGoesOn)
{
    Open();
    SendOptions o;
    o.pacing = Pacing{2, 20};
    Tools().SetOptions(o);
    const std::string text = std::string(50, 'x') + "\r\n" + std::string(50, 'y');
    const auto start = std::chrono::steady_clock::now();
    Send(text);
    // The press returned at once: the send goes on from the event loop.
    const std::string early = pty.Drain();
    EXPECT_LT(early.size(), text.size());
    EXPECT_TRUE(Tools().Busy());
    EXPECT_EQ(early + FarEnd(text.size() - early.size()), text);
    const auto took = std::chrono::steady_clock::now() - start;
    // 101 pauses of 2 ms and one of 20 ms after the break, at least.
    EXPECT_GE(took, std::chrono::milliseconds(101 * 2 + 20));
}

TEST_F(SerialSendTools, AFileGoesWholeWithItsProgressBoxAndAPressWaitsForIt)
{
    Open();
    const std::string path = folder + "/firmware.bin";
    constexpr uint64_t kSize = 8u << 20;
    ASSERT_TRUE(sendtest::WriteGeneratedFile(path, kSize, 11));
    Tools().SendFile(QString::fromStdString(path));
    ASSERT_NE(ProgressBox(), nullptr);
    EXPECT_TRUE(ProgressBox()->isVisible());
    // A press while the file goes is sent after it, never inside it.
    Send("after the file");
    sendtest::StreamChecker checker(11);
    std::string tail;
    ASSERT_TRUE(ProcessEventsUntil([&] {
        const std::string got = pty.Receive(1 << 20, 0);
        const std::size_t forFile = std::min<uint64_t>(got.size(), kSize - checker.Received());
        checker.Take(got.data(), forFile);
        tail += got.substr(forFile);
        return tail.size() >= 14;
    }));
    EXPECT_EQ(checker.FirstDifference(), -1);
    EXPECT_EQ(tail, "after the file");
    ASSERT_TRUE(ProcessEventsUntil([&] { return ProgressBox() == nullptr; }));
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_TRUE(form->Comm1->OnSendDataEmpty) << "a file send listens for the writer's idle notice";
}

TEST_F(SerialSendTools, CancelStopsAFileAndTheNextSendGoes)
{
    Open();
    const std::string path = folder + "/big.bin";
    ASSERT_TRUE(sendtest::WriteGeneratedFile(path, 64u << 20, 12));
    Tools().SendFile(QString::fromStdString(path));
    ASSERT_NE(ProgressBox(), nullptr);
    ASSERT_TRUE(ProcessEventsUntil([&] { return pty.Receive(65536, 0).size() > 0; }));
    ProgressBox()->findChild<QPushButton *>()->click(); // the box's cancel button
    ASSERT_TRUE(ProcessEventsUntil([&] { return !Tools().Busy() && ProgressBox() == nullptr; }));
    EXPECT_TRUE(boxes.boxes.empty()) << "a cancel is the operator's own: no box";
    // What was queued before the cancel still comes; then the next send.
    std::string rest;
    Send("|next");
    ASSERT_TRUE(ProcessEventsUntil([&] {
        rest += pty.Receive(1 << 20, 0);
        return rest.size() >= 5 && rest.compare(rest.size() - 5, 5, "|next") == 0;
    }));
    EXPECT_LT(rest.size(), 64u << 20);
}

TEST_F(SerialSendTools, AFileThatCannotBeReadGivesTheSystemsReason)
{
    Open();
    const std::string missing = folder + "/missing.bin";
    Tools().SendFile(QString::fromStdString(missing));
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, Gbk(("无法读取文件：\n" + missing + ": No such file or directory").c_str()));
    EXPECT_EQ(ProgressBox(), nullptr);
    // A file whose reading fails: the box says how far it went and why.
    Tools().SendFile("/proc/self/mem");
    ASSERT_TRUE(ProcessEventsUntil([&] { return boxes.boxes.size() == 2; }));
    EXPECT_EQ(boxes.boxes[1].text,
              Gbk("读取文件出错，发送中止（已发送 0 / 0 字节）：\n/proc/self/mem: Input/output error"));
    ExpectNothingMoreThen("ok");
}

TEST_F(SerialSendTools, AFileWithThePortClosedSaysSo)
{
    const std::string path = folder + "/small.bin";
    ASSERT_TRUE(sendtest::WriteGeneratedFile(path, 1000, 13));
    Tools().SendFile(QString::fromStdString(path));
    ASSERT_TRUE(ProcessEventsUntil([&] { return !boxes.boxes.empty(); }));
    EXPECT_EQ(boxes.boxes[0].text, Gbk("串口未打开或已关闭，文件未发送完（已发送 0 / 1000 字节）。"));
}

TEST_F(SerialSendTools, A256MiBFileHonoursXonXoffFromTheFarEnd)
{
    form->Comm1->SetOutx_XonXoffFlow(true);
    Open();
    int on = 1;
    ASSERT_EQ(ioctl(pty.master(), TIOCPKT, &on), 0);
    const std::string path = folder + "/image.bin";
    constexpr uint64_t kSize = 256ull << 20;
    ASSERT_TRUE(sendtest::WriteGeneratedFile(path, kSize, 14));
    Tools().SendFile(QString::fromStdString(path));

    sendtest::StreamChecker checker(14);
    int stops = 0, starts = 0;
    char chunk[65536 + 1];
    auto read = [&] {
        for (;;) {
            const ssize_t n = ::read(pty.master(), chunk, sizeof chunk);
            if (n <= 0)
                return;
            if (chunk[0] == TIOCPKT_DATA)
                checker.Take(chunk + 1, static_cast<std::size_t>(n - 1));
            stops += (chunk[0] & TIOCPKT_STOP) != 0;
            starts += (chunk[0] & TIOCPKT_START) != 0;
        }
    };
    // The far end says XOFF now and then, waits until its port has stopped
    // and the sender holds, and says XON.
    for (uint64_t pauseAt = 16u << 20; pauseAt < kSize; pauseAt += 64u << 20) {
        ASSERT_TRUE(ProcessEventsUntil([&] {
            read();
            return checker.Received() >= pauseAt;
        }));
        ASSERT_TRUE(pty.Send("\x13"));
        const int stopsBefore = stops;
        ASSERT_TRUE(ProcessEventsUntil([&] {
            read();
            return stops > stopsBefore;
        }));
        const uint64_t held = checker.Received();
        for (int turn = 0; turn < 20; ++turn) {
            dctest::ProcessPendingEvents();
            read();
        }
        // Whatever passed had left before the stop: at most the terminal's buffers.
        EXPECT_LT(checker.Received() - held, 256u * 1024);
        ASSERT_TRUE(pty.Send("\x11"));
    }
    ASSERT_TRUE(ProcessEventsUntil(
        [&] {
            read();
            return checker.Received() >= kSize && !Tools().Busy();
        },
        std::chrono::minutes(4)));
    EXPECT_EQ(checker.Received(), kSize);
    EXPECT_EQ(checker.FirstDifference(), -1);
    EXPECT_EQ(stops, 4);
    EXPECT_EQ(starts, 4);
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(SerialSendTools, RepeatNeverOvertakesAndSkipsTicksForASlowReader)
{
    Open();
    // One message is larger than the pseudo-terminal holds, so that a slow
    // reader keeps it from leaving before the next tick.
    const std::string message = "<" + std::string(200000, 'm') + ">";
    form->Memo2->SetText(message);
    Tools().StartRepeat(10);
    ASSERT_TRUE(Tools().Repeating());
    std::string got;
    ASSERT_TRUE(ProcessEventsUntil([&] {
        got += pty.Receive(512, 0); // a slow reader: a little each turn
        return got.size() >= 3 * message.size();
    }));
    Tools().StopRepeat();
    const std::size_t readBeforeStop = got.size();
    ASSERT_TRUE(ProcessEventsUntil([&] {
        got += pty.Receive(1 << 20, 0);
        return !Tools().Busy() && got.size() % message.size() == 0;
    }));
    // Every message came whole, one after the other.
    for (std::size_t at = 0; at < got.size(); at += message.size())
        ASSERT_EQ(got.compare(at, message.size(), message), 0) << "message at " << at << " is not whole";
    // Ticks while a message was on its way were skipped, not piled up: at
    // the stop, no more than the message being read and one more were left.
    EXPECT_LE(got.size(), readBeforeStop + 2 * message.size());
    EXPECT_FALSE(Tools().Repeating());
}

TEST_F(SerialSendTools, RepeatStopsWhenThePortCloses)
{
    Open();
    form->Memo2->SetText("ping\r\n");
    Tools().StartRepeat(10);
    EXPECT_EQ(FarEnd(12), "ping\r\nping\r\n");
    form->Button1->Click(); // close
    ASSERT_TRUE(ProcessEventsUntil([&] { return !Tools().Repeating(); }));
    // With the port closed, turning it on stops at its first tick.
    Tools().StartRepeat(10);
    EXPECT_FALSE(Tools().Repeating());
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(SerialSendTools, OptionsAreKeptForTheNextRunPerPanel)
{
    SendOptions o = With(LineBreak::Cr, SendEnding::Lf, true);
    o.pacing = Pacing{3, 40};
    Tools().SetOptions(o);
    Tools().StartRepeat(750);
    Tools().StopRepeat();
    delete form;
    form = new TForm1(Application);
    const SendOptions kept = form->SerialSend->Options();
    EXPECT_EQ(kept.format.lineBreak, LineBreak::Cr);
    EXPECT_EQ(kept.format.ending, SendEnding::Lf);
    EXPECT_TRUE(kept.format.hex);
    EXPECT_EQ(kept.pacing.byteDelayMs, 3);
    EXPECT_EQ(kept.pacing.lineDelayMs, 40);
    EXPECT_EQ(kept.repeatIntervalMs, 750);
    EXPECT_FALSE(form->SerialSend->Repeating()) << "a repeat is never started by a new run";
    // The other panel's options are its own.
    EXPECT_FALSE(form->NetworkSend->Options().format.hex);
    // The window's own fields start as they always do.
    EXPECT_EQ(form->ComboBox1->ItemIndex(), 0);
    EXPECT_EQ(form->ComboBox3->ItemIndex(), 5);
    EXPECT_EQ(form->ComboBox2->ItemIndex(), 1);
}

TEST_F(SerialSendTools, TheSendMemosMenuOffersTheToolsAfterItsOwnItems)
{
    QStringList seen;
    QTimer::singleShot(0, [&] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu)
            return;
        for (QAction *a : menu->actions())
            if (!a->isSeparator())
                seen << a->text().remove('&');
        for (QAction *a : menu->actions())
            if (a->menu() && a->text() == QString::fromUtf8("发送换行符"))
                a->menu()->actions()[1]->trigger(); // LF
        menu->close();
    });
    MemoView *view = form->Memo2->View();
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), view->mapToGlobal(QPoint(5, 5)));
    QCoreApplication::sendEvent(view->viewport(), &event);
    ASSERT_GE(seen.size(), 13) << seen.join(',').toStdString();
    // The text field's own items, in Qt's Chinese as the program loads it.
    EXPECT_EQ(seen.mid(0, 6), QString::fromUtf8("撤消(U) 剪切(T) 复制(C) 粘贴(P) 删除 全选").split(' '));
    EXPECT_EQ(seen.mid(6),
              QStringList({QString::fromUtf8("发送"), QString::fromUtf8("发送换行符"),
                           QString::fromUtf8("每次发送后追加"), QString::fromUtf8("按十六进制发送"),
                           QString::fromUtf8("发送延时（每字节 0 毫秒，每行 0 毫秒）..."),
                           QString::fromUtf8("发送文件..."), QString::fromUtf8("定时重复发送（每 1000 毫秒）...")}));
    EXPECT_EQ(Tools().Options().format.lineBreak, LineBreak::Lf);
}

} // namespace
