// The serial panel's line tools on a real window (offscreen), the port a
// pseudo-terminal reached through COM4 and a link that goes away and comes
// back as socat's does: the menu and the port settings dialog, whose choices
// reach the open port and the next run; a refused setting gives one box and
// leaves the port as it was; the input lines; a lost device leaves a mark and,
// with reopening on, is reopened with the same settings once it is back.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <string>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSettings>

#include "compat/comm/comm.h"
#include "compat/comm/comm_notify.h"
#include "compat/serialport/termios2.h"
#include "compat/vcl/extctrls.h"
#include "compat/vcl/graphics.h"
#include "compat/vcl/stdctrls.h"
#include "line/ui/port_settings_dialog.h"
#include "line/ui/serial_port_tools.h"
#include "memo/view/memo.h"
#include "memo/view/memo_view.h"
#include "tests/compat/comm/fake_win32.h"
#include "tests/compat/comm/pty_pair.h"
#include "tests/compat/comm/stderr_capture.h"
#include "tests/support/qt_test_support.h"
#include "window/form1.h"

namespace {

using dctest::Gbk;
using dctest::ProcessEventsUntil;
using dctest::Utf8;
using history::MarkKind;

constexpr int kCom4 = 3;

// A pseudo-terminal behind a link of its own, as socat makes one: Leave()
// hangs the far end up and removes the link, Return() makes a new pair and
// the link anew.
class LinkedDevice {
public:
    LinkedDevice()
    {
        char dir[] = "/tmp/dc-device.XXXXXX";
        if (!mkdtemp(dir))
            throw std::runtime_error("mkdtemp failed");
        dir_ = dir;
        link_ = dir_ + "/port";
        Return();
    }
    ~LinkedDevice()
    {
        Leave();
        rmdir(dir_.c_str());
    }
    const std::string &Link() const { return link_; }
    PtyPair &Pty() { return *pty_; }
    void Leave()
    {
        unlink(link_.c_str());
        pty_.reset();
    }
    void Return()
    {
        pty_ = std::make_unique<PtyPair>();
        if (symlink(pty_->slavePath().c_str(), link_.c_str()) != 0)
            throw std::runtime_error("symlink failed");
    }

private:
    std::string dir_, link_;
    std::unique_ptr<PtyPair> pty_;
};

std::vector<MarkKind> Kinds(const std::vector<history::Mark> &marks)
{
    std::vector<MarkKind> kinds;
    for (const auto &m : marks)
        kinds.push_back(m.kind);
    return kinds;
}

class SerialPortTools_ : public testing::Test {
protected:
    SerialPortTools_() : link("COM4", device.Link())
    {
        QSettings(QStringLiteral("dualconsole"), QStringLiteral("dualconsole")).clear();
        NewWindow();
    }
    ~SerialPortTools_() override { delete form; }

    // A fake Win32 for the rest of the test. It outlives the window, so that
    // the port's threads, which call through it, have ended before it goes.
    FakeWin32 &Fake() { return installedFake.emplace(); }

    void NewWindow()
    {
        delete form;
        form = new TForm1(Application);
        form->ComboBox1->SetItemIndex(kCom4);
    }
    SerialPortTools &Tools() { return *form->PortTools(); }
    // The marks in Memo1's history, drawn in the view and no part of its text.
    std::vector<history::Mark> Marks() { return form->Memo1->View()->Marks().Between(0, UINT64_MAX); }
    void Open()
    {
        form->Button1->Click();
        ASSERT_EQ(form->Button1->Caption(), Gbk("关闭串口"));
    }
    termios Terminal()
    {
        termios t{};
        EXPECT_EQ(tcgetattr(device.Pty().slave(), &t), 0);
        return t;
    }
    // The menu a right-click on the port box shows; the item with text.
    QAction *MenuItem(const char *utf8)
    {
        menu.reset(Tools().MakeMenu(nullptr));
        for (QAction *a : menu->actions())
            if (a->text() == QString::fromUtf8(utf8))
                return a;
        ADD_FAILURE() << "no menu item " << utf8;
        return nullptr;
    }
    PortSettingsDialog *OpenDialog()
    {
        MenuItem("端口设置…")->trigger();
        PortSettingsDialog *d = Tools().Dialog();
        EXPECT_NE(d, nullptr);
        EXPECT_TRUE(ProcessEventsUntil([&] { return d->isVisible(); }));
        return d;
    }
    static void PressOk(PortSettingsDialog *d)
    {
        d->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
    }
    static std::string LineText(PortSettingsDialog *d, int i) { return d->InputLine(i)->text().toStdString(); }

    std::optional<FakeWin32> installedFake;
    LinkedDevice device;
    ComNameLink link;
    TForm1 *form = nullptr;
    std::unique_ptr<QMenu> menu;
};

TEST_F(SerialPortTools_, WithNoOptionUsedThePortIsEightNoneOneAndNothingIsWritten)
{
    Open();
    const termios t = Terminal();
    EXPECT_FALSE(t.c_cflag & (CSTOPB | CRTSCTS));
    EXPECT_FALSE(t.c_iflag & (IXON | IXOFF));
    const LineSettings s = ReadLineSettings(*form->Comm1);
    EXPECT_EQ(s, LineSettings{});
    EXPECT_FALSE(form->Comm1->OnModemStateChange) << "modem events are wanted only while the dialog is open";
    EXPECT_FALSE(Tools().ReopenOn());
    form->Button1->Click();
    EXPECT_TRUE(QSettings(QStringLiteral("dualconsole"), QStringLiteral("dualconsole")).allKeys().isEmpty());
}

TEST_F(SerialPortTools_, DialogChoicesReachTheOpenPortAndTheNextRun)
{
    Open();
    PortSettingsDialog *d = OpenDialog();
    EXPECT_EQ(d->StopBits()->currentText(), "1");
    EXPECT_EQ(d->Flow()->currentText(), QString::fromUtf8("无"));
    d->DataBits()->setCurrentIndex(2); // 7
    d->Parity()->setCurrentIndex(2);   // even
    d->StopBits()->setCurrentIndex(2); // 2
    d->Flow()->setCurrentIndex(2);     // XON/XOFF
    d->Dtr()->setChecked(false);
    PressOk(d);
    ASSERT_TRUE(ProcessEventsUntil([&] { return !Tools().Dialog(); })) << "the dialog stayed open";

    const termios t = Terminal();
    EXPECT_TRUE(t.c_cflag & CSTOPB);
    EXPECT_TRUE((t.c_iflag & IXON) && (t.c_iflag & IXOFF));
    EXPECT_EQ(form->Comm1->ByteSize(), TByteSize::_7); // a pseudo-terminal does not carry these
    EXPECT_EQ(form->Comm1->Parity(), TParity::Even);
    EXPECT_EQ(form->Comm1->DtrControl(), DtrDisable);
    EXPECT_FALSE(form->Comm1->OnModemStateChange);

    // The next run opens with them.
    form->Button1->Click();
    NewWindow();
    LineSettings expected;
    expected.byteSize = TByteSize::_7;
    expected.parity = TParity::Even;
    expected.stopBits = TStopBits::_2;
    expected.flow = FlowControl::XonXoff;
    expected.dtr = false;
    EXPECT_EQ(ReadLineSettings(*form->Comm1), expected);
    Open();
    EXPECT_TRUE(Terminal().c_cflag & CSTOPB);
}

TEST_F(SerialPortTools_, ARefusedSettingGivesOneBoxAndThePortKeepsWhatItHad)
{
    Open();
    dctest::BoxRecorder boxes;
    PortSettingsDialog *d = OpenDialog();
    d->StopBits()->setCurrentIndex(1); // 1.5 with 8 data bits: the port refuses
    PressOk(d);

    ASSERT_EQ(boxes.boxes.size(), 1u);
    const std::string text = Utf8(boxes.boxes[0].text);
    EXPECT_NE(text.find("停止位 1.5"), std::string::npos) << text;
    EXPECT_NE(text.find("The parameter is incorrect."), std::string::npos) << text;
    EXPECT_EQ(Utf8(boxes.boxes[0].caption), "提示");
    EXPECT_TRUE(d->isVisible()) << "the dialog closed on a refusal";
    EXPECT_EQ(form->Comm1->StopBits(), TStopBits::_1);
    EXPECT_FALSE(Terminal().c_cflag & CSTOPB);
    EXPECT_EQ(form->Shape1->BrushColor(), clGreen);
    EXPECT_FALSE(QSettings(QStringLiteral("dualconsole"), QStringLiteral("dualconsole")).contains("line/stopBits"));

    // The port still works, and a choice it takes closes the dialog.
    ASSERT_TRUE(device.Pty().Send("ok"));
    EXPECT_TRUE(ProcessEventsUntil([&] { return form->Memo1->Text() == "ok"; }));
    d->DataBits()->setCurrentIndex(0); // 5 data bits take 1.5 stop bits
    PressOk(d);
    EXPECT_TRUE(ProcessEventsUntil([&] { return !Tools().Dialog(); }));
    EXPECT_EQ(boxes.boxes.size(), 1u);
    EXPECT_TRUE(Terminal().c_cflag & CSTOPB);
}

TEST_F(SerialPortTools_, TheDialogShowsTheInputLinesWhereTheDeviceTellsThem)
{
    PortSettingsDialog *d = OpenDialog();
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(LineText(d, i).substr(LineText(d, i).find(' ') + 1), "—") << "closed port, line " << i;
    d->reject();
    ProcessEventsUntil([&] { return !Tools().Dialog(); });

    Open();
    d = OpenDialog();
    EXPECT_EQ(LineText(d, 0), "CTS —") << "a pseudo-terminal has no modem lines";

    // A device with modem lines: CTS and DCD on; a modem event reads them again.
    FakeWin32 &fake = Fake();
    fake.Fail(FakeWin32::Call::GetCommModemStatus, FakeWin32::Fault(TRUE).Out(MS_CTS_ON | MS_RLSD_ON).Times(0));
    ASSERT_TRUE(form->Comm1->OnModemStateChange);
    form->Comm1->OnModemStateChange(form->Comm1, MODEM_CTS | MODEM_RLSD);
    EXPECT_EQ(LineText(d, 0), "CTS 开");
    EXPECT_EQ(LineText(d, 1), "DSR 关");
    EXPECT_EQ(LineText(d, 2), "RI 关");
    EXPECT_EQ(LineText(d, 3), "DCD 开");
    d->reject();
    EXPECT_TRUE(ProcessEventsUntil([&] { return !form->Comm1->OnModemStateChange; }));
}

TEST_F(SerialPortTools_, FlowControlTakesOverTheLineItDrives)
{
    PortSettingsDialog *d = OpenDialog();
    d->Flow()->setCurrentIndex(1); // RTS/CTS
    EXPECT_FALSE(d->Rts()->isEnabled());
    EXPECT_TRUE(d->Dtr()->isEnabled());
    d->Flow()->setCurrentIndex(3); // DSR/DTR
    EXPECT_TRUE(d->Rts()->isEnabled());
    EXPECT_FALSE(d->Dtr()->isEnabled());
    d->reject();
}

// The hang-up requests the port's threads have posted.
size_t HangupsPosted(const FakeWin32 &fake)
{
    size_t n = 0;
    for (const auto &post : fake.Posts())
        n += post.message == WM_PORT_HANGUP;
    return n;
}

TEST_F(SerialPortTools_, ALostDeviceLeavesAMarkAndThePortStaysOpenWithTheLampGreen)
{
    FakeWin32 &fake = Fake();
    Open();
    ASSERT_TRUE(device.Pty().Send("before"));
    ASSERT_TRUE(ProcessEventsUntil([&] { return form->Memo1->Text() == "before"; }));

    device.Leave();
    ASSERT_TRUE(ProcessEventsUntil([&] { return !Marks().empty(); }));
    EXPECT_EQ(Kinds(Marks()), std::vector<MarkKind>{MarkKind::DeviceLost});
    EXPECT_EQ(Marks()[0].offset, 6u) << "the mark stands after the bytes that came before";
    EXPECT_EQ(form->Memo1->Text(), "before") << "a mark is no part of the text";
    EXPECT_EQ(form->Shape1->BrushColor(), clGreen);
    EXPECT_EQ(form->Button1->Caption(), Gbk("关闭串口"));
    EXPECT_NE(form->Comm1->ComHandle(), nullptr);

    EXPECT_FALSE(Tools().Watching()) << "watching although reopening is off";

    // A send afterwards fails in the writer too, which asks again: still one mark.
    form->Button2->Click();
    ASSERT_TRUE(ProcessEventsUntil([&] { return HangupsPosted(fake) == 2; }));
    dctest::ProcessPendingEvents();
    EXPECT_EQ(Marks().size(), 1u);
}

TEST_F(SerialPortTools_, WithReopenOnTheDeviceIsReopenedWithTheSameSettingsWhenItReturns)
{
    MenuItem("设备恢复时自动重新打开")->trigger();
    ASSERT_TRUE(Tools().ReopenOn());
    EXPECT_TRUE(
        QSettings(QStringLiteral("dualconsole"), QStringLiteral("dualconsole")).value("reopen/serial").toBool());
    form->ComboBox3->SetItemIndex(11); // 115200
    LineSettings twoStop;
    twoStop.stopBits = TStopBits::_2;
    WriteLineSettings(*form->Comm1, twoStop);
    Open();

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        device.Leave();
        ASSERT_TRUE(ProcessEventsUntil([&] { return Tools().Watching(); }));
        EXPECT_EQ(form->Shape1->BrushColor(), clSilver);
        EXPECT_EQ(form->Button1->Caption(), Gbk("关闭串口"));
        EXPECT_EQ(form->Comm1->ComHandle(), nullptr);

        device.Return();
        ASSERT_TRUE(ProcessEventsUntil([&] { return form->Comm1->ComHandle() != nullptr; }));
        EXPECT_EQ(form->Shape1->BrushColor(), clGreen);
        EXPECT_TRUE(Terminal().c_cflag & CSTOPB);
        TerminalState state;
        ASSERT_TRUE(GetTerminalState(device.Pty().slave(), &state));
        EXPECT_EQ(state.ospeed, 115200u);
        const std::string word = "back" + std::to_string(round);
        const std::string before = form->Memo1->Text();
        ASSERT_TRUE(device.Pty().Send(word));
        EXPECT_TRUE(ProcessEventsUntil([&] { return form->Memo1->Text() == before + word; }));
    }
    EXPECT_EQ(Kinds(Marks()), (std::vector<MarkKind>{MarkKind::DeviceLost, MarkKind::DeviceReturned,
                                                     MarkKind::DeviceLost, MarkKind::DeviceReturned}));
    form->Button1->Click();
}

TEST_F(SerialPortTools_, PressingTheButtonWhileTheDeviceIsGoneEndsTheWait)
{
    Tools().SetReopenOn(true);
    Open();
    device.Leave();
    ASSERT_TRUE(ProcessEventsUntil([&] { return Tools().Watching(); }));

    form->Button1->Click();
    EXPECT_EQ(form->Button1->Caption(), Gbk("打开串口"));
    EXPECT_EQ(form->Shape1->BrushColor(), clSilver);
    EXPECT_FALSE(Tools().Watching());
    device.Return();
    dctest::ProcessPendingEvents();
    EXPECT_EQ(form->Comm1->ComHandle(), nullptr) << "reopened after the operator closed the port";
    EXPECT_EQ(Kinds(Marks()), std::vector<MarkKind>{MarkKind::DeviceLost});
}

TEST_F(SerialPortTools_, AHangUpForAnotherReasonIsSaidOnStandardErrorWithoutAMark)
{
    Open();
    FakeWin32 &fake = Fake();
    fake.Fail(FakeWin32::Call::LocalAlloc, FakeWin32::Fault(0, ERROR_NOT_ENOUGH_MEMORY).Times(0));
    StderrCapture captured;
    ASSERT_TRUE(device.Pty().Send("z"));
    ASSERT_TRUE(ProcessEventsUntil([&] { return HangupsPosted(fake) == 1; }));
    dctest::ProcessPendingEvents();
    const auto lines = captured.Lines("dualconsole:");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("a thread of the port stopped"), std::string::npos) << lines[0];
    EXPECT_TRUE(Marks().empty());
}

} // namespace
