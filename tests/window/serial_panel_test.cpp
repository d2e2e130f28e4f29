// The serial panel on a real window: Button1 opens the port picked in
// ComboBox1 at the rate picked in ComboBox3 (lamp green, caption "关闭串口")
// and closes it again; a port that cannot be opened brings up the panel's box
// and leaves it closed; every received byte reaches Memo1; Button2 sends
// Memo2's bytes whole, however long.  Why a port would not open goes to
// standard error as one line, the box staying as it is.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>

#include <QString>
#include <QTextCursor>
#include <QTextDocument>

#include <climits>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "compat/comm/comm.h"
#include "compat/vcl/extctrls.h"
#include "compat/vcl/graphics.h"
#include "compat/vcl/stdctrls.h"
#include "memo/view/memo.h"
#include "memo/view/memo_view.h"
#include "tests/compat/comm/fake_win32.h"
#include "tests/compat/comm/port_thread_harness.h"
#include "tests/compat/comm/pty_pair.h"
#include "tests/compat/comm/stderr_capture.h"
#include "tests/support/qt_test_support.h"
#include "window/form1.h"

namespace {

using dctest::Gbk;
using port_thread_harness::RandomBytes;

// ComboBox1's items are COM1..COM9; ComboBox3's rates in their order.
constexpr int kCom4 = 3;
constexpr int kCom5 = 4;
constexpr int kCom6 = 5;
constexpr int kCom9 = 8;
constexpr int k115200 = 11;

// Keeps the line settings and time-outs the component gives the port.
class SettingsRecorder : public FakeWin32 {
public:
    BOOL SetCommState(HANDLE h, DCB *dcb) override
    {
        {
            std::lock_guard lock(mutex_);
            states.push_back(*dcb);
        }
        return FakeWin32::SetCommState(h, dcb);
    }
    BOOL SetCommTimeouts(HANDLE h, COMMTIMEOUTS *t) override
    {
        {
            std::lock_guard lock(mutex_);
            timeouts.push_back(*t);
        }
        return FakeWin32::SetCommTimeouts(h, t);
    }
    std::vector<DCB> states;
    std::vector<COMMTIMEOUTS> timeouts;

private:
    std::mutex mutex_;
};

// Opening the port is refused for want of permission, as for a user outside
// the dialout group (tests run as root, which no file mode keeps out).
class PermissionRefused : public FakeWin32 {
public:
    explicit PermissionRefused(std::string device) : device_(std::move(device)) {}
    HANDLE CreateFileA(LPCSTR, DWORD, DWORD, void *, DWORD, DWORD, HANDLE) override
    {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    SystemErrorInfo GetLastSystemError() override
    {
        SystemErrorInfo info;
        info.code = EACCES;
        info.path = device_;
        return info;
    }

private:
    std::string device_;
};

std::string CommandName()
{
    std::ifstream comm("/proc/self/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

std::string RealPath(const std::string &path)
{
    char real[PATH_MAX];
    return realpath(path.c_str(), real) ? real : path;
}

class SerialPanel : public testing::Test {
protected:
    SerialPanel() : link("COM4", pty.slavePath())
    {
        // COM9 names a device that is not there.
        missingLink = link.root() + "/dualconsole/ports/COM9";
        symlink("/nonexistent-dc-port", missingLink.c_str());
        form = new TForm1(Application);
        form->ComboBox1->SetItemIndex(kCom4);
    }
    ~SerialPanel() override
    {
        delete form;
        unlink(missingLink.c_str());
    }

    bool IsOpen() const { return form->Button1->Caption() == Gbk("关闭串口"); }
    void ExpectClosedLook()
    {
        EXPECT_EQ(form->Button1->Caption(), Gbk("打开串口"));
        EXPECT_EQ(form->Shape1->BrushColor(), clSilver);
    }
    void Open()
    {
        form->Button1->Click();
        ASSERT_TRUE(IsOpen()) << "the port did not open";
    }
    // Waits (bounded) until Memo1 holds n bytes.
    bool Memo1Reaches(size_t n, int ms = 10000)
    {
        return dctest::ProcessEventsUntil([&] { return form->Memo1->Text().size() >= n; }, ms);
    }

    PtyPair pty;
    ComNameLink link;
    std::string missingLink;
    TForm1 *form = nullptr;
};

TEST_F(SerialPanel, OpensWithTheStoredSettingsAndClosesAgainAnyNumberOfTimes)
{
    SettingsRecorder recorder;
    form->ComboBox3->SetItemIndex(k115200);
    ExpectClosedLook();

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        Open();
        EXPECT_EQ(form->Shape1->BrushColor(), clGreen);
        EXPECT_EQ(form->Comm1->CommName(), "COM4");
        EXPECT_NE(form->Comm1->ComHandle(), nullptr);

        form->Button1->Click();
        ExpectClosedLook();
        EXPECT_EQ(form->Comm1->ComHandle(), nullptr);
    }

    ASSERT_FALSE(recorder.states.empty());
    const DCB &dcb = recorder.states.back();
    EXPECT_EQ(dcb.BaudRate, 115200u);
    constexpr DWORD kPanelFlags = DCB_fBinary | DTR_CONTROL_ENABLE | RTS_CONTROL_ENABLE; // no flow control
    static_assert(kPanelFlags == 0x1011);
    EXPECT_EQ(dcb.Flags, kPanelFlags);
    EXPECT_EQ(dcb.ByteSize, 8);
    EXPECT_EQ(dcb.Parity, NOPARITY);
    EXPECT_EQ(dcb.StopBits, ONESTOPBIT);
    EXPECT_EQ(dcb.XonLim, 10);
    EXPECT_EQ(dcb.XoffLim, 10);
    EXPECT_EQ(dcb.XonChar, 17);
    EXPECT_EQ(dcb.XoffChar, 19);
    ASSERT_FALSE(recorder.timeouts.empty());
    const COMMTIMEOUTS &t = recorder.timeouts.back();
    EXPECT_EQ(t.ReadIntervalTimeout, 10u);
    EXPECT_EQ(t.ReadTotalTimeoutMultiplier + t.ReadTotalTimeoutConstant + t.WriteTotalTimeoutMultiplier +
                  t.WriteTotalTimeoutConstant,
              0u);
}

TEST_F(SerialPanel, APortThatCannotBeOpenedShowsTheBoxAndThePanelStaysClosed)
{
    struct Case {
        const char *what;
        int item;
        bool holdDevice;
    } cases[] = {
        {"missing device", kCom9, false},
        {"device held by another program", kCom4, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const int held = c.holdDevice ? open(pty.slavePath().c_str(), O_RDWR | O_NOCTTY) : -1;
        if (c.holdDevice) {
            ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
        }
        form->ComboBox1->SetItemIndex(c.item);
        form->ComboBox3->SetItemIndex(0);
        {
            dctest::BoxRecorder boxes;
            form->Button1->Click();
            ASSERT_EQ(boxes.boxes.size(), 1u);
            EXPECT_EQ(boxes.boxes[0].text, Gbk("未发现可用串口或被占用"));
            EXPECT_EQ(boxes.boxes[0].caption, Gbk("提示"));
            EXPECT_EQ(boxes.boxes[0].flags, MB_OK);
            EXPECT_TRUE(boxes.errors.empty());
        }
        ExpectClosedLook();
        EXPECT_EQ(form->Comm1->ComHandle(), nullptr);
        // What the handler wrote before the failure stays written.
        EXPECT_EQ(form->Comm1->CommName(), form->ComboBox1->Text());
        EXPECT_EQ(form->Comm1->BaudRate(), 300u);
        if (held >= 0)
            close(held);
    }

    // Still closed, so the next press opens.
    form->ComboBox1->SetItemIndex(kCom4);
    Open();
    form->Button1->Click();
}

TEST_F(SerialPanel, WhyAPortWillNotOpenGoesToStandardErrorAsOneLine)
{
    const std::string ports = link.root() + "/dualconsole/ports/";
    char file[] = "/tmp/dc-not-a-port-XXXXXX";
    const int fileFd = mkstemp(file);
    ASSERT_GE(fileFd, 0);
    close(fileFd);
    ASSERT_EQ(symlink(file, (ports + "COM5").c_str()), 0);
    ASSERT_EQ(symlink("/dev/null", (ports + "COM6").c_str()), 0);
    const std::string device = RealPath(pty.slavePath());

    struct Case {
        const char *what;
        int item;
        std::string line;
    } cases[] = {
        {"held by a second open with the lock", kCom4,
         "dualconsole: COM4 (" + device + "): Device or resource busy; held by process " + std::to_string(getpid()) +
             " (" + CommandName() + ")"},
        {"a link to no device", kCom9, "dualconsole: COM9 (" + ports + "COM9): No such file or directory"},
        {"a regular file", kCom5,
         "dualconsole: COM5 (" + std::string(file) + "): Inappropriate ioctl for device; not a serial port"},
        {"a character device that is no terminal", kCom6,
         "dualconsole: COM6 (/dev/null): Inappropriate ioctl for device; not a serial port"},
        {"permission denied", kCom4,
         "dualconsole: COM4 (" + device + "): Permission denied; add your user to the dialout group"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const bool held = c.item == kCom4 && c.line.find("held") != std::string::npos;
        const int holder = held ? open(pty.slavePath().c_str(), O_RDWR | O_NOCTTY) : -1;
        if (held) {
            ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
        }
        // A device whose mode lets nobody in refuses this user; root passes
        // every mode check, so there the layer is made to refuse instead.
        std::optional<PermissionRefused> refuse;
        const bool denied = c.line.find("Permission") != std::string::npos;
        const bool byMode = denied && geteuid() != 0;
        struct stat before {};
        if (byMode) {
            ASSERT_EQ(stat(device.c_str(), &before), 0);
            ASSERT_EQ(chmod(device.c_str(), 0), 0);
        } else if (denied)
            refuse.emplace(device);
        form->ComboBox1->SetItemIndex(c.item);
        dctest::BoxRecorder boxes;
        StderrCapture captured;
        form->Button1->Click();
        const std::vector<std::string> lines = captured.Lines("dualconsole:");
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0], c.line);
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_EQ(boxes.boxes[0].text, Gbk("未发现可用串口或被占用"));
        EXPECT_EQ(boxes.boxes[0].caption, Gbk("提示"));
        ExpectClosedLook();
        if (holder >= 0)
            close(holder);
        if (byMode)
            chmod(device.c_str(), before.st_mode & 07777);
    }
    unlink((ports + "COM5").c_str());
    unlink((ports + "COM6").c_str());
    unlink(file);
}

TEST_F(SerialPanel, ALineSettingTheDeviceRefusesGetsOneLineAndThePortStillOpens)
{
    FakeWin32 fake;
    fake.Fail(FakeWin32::Call::SetCommState, FakeWin32::Fault(FALSE, ERROR_INVALID_PARAMETER));
    const std::string device = RealPath(pty.slavePath());
    dctest::BoxRecorder boxes;
    StderrCapture captured;
    Open();
    const std::vector<std::string> lines = captured.Lines("dualconsole:");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "dualconsole: COM4: SetCommState refused: The parameter is incorrect.");
    EXPECT_TRUE(boxes.boxes.empty());
    form->Button1->Click();
}

TEST_F(SerialPanel, EveryReceivedByteIsAppendedToMemo1AfterWhatItHeld)
{
    form->Memo1->SetText("typed\r\n");
    Open();
    std::string bytes;
    for (int v = 0; v < 256; ++v)
        bytes.push_back(static_cast<char>(v));
    bytes += RandomBytes(30000, 3);
    ASSERT_TRUE(pty.Send(bytes));
    ASSERT_TRUE(Memo1Reaches(7 + bytes.size()));
    EXPECT_TRUE(form->Memo1->Text() == "typed\r\n" + bytes) << "bytes lost, reordered or changed";

    // The whole text is selected and the caret stands at its end.
    EXPECT_EQ(form->Memo1->View()->AnchorOffset(), 0u);
    EXPECT_EQ(form->Memo1->View()->CaretOffset(), form->Memo1->View()->TextLength());
    form->Button1->Click();
}

TEST_F(SerialPanel, AGbkPairSplitAcrossTwoNoticesShowsAsOneCharacter)
{
    Open();
    const std::string pair = Gbk("你");
    ASSERT_EQ(pair.size(), 2u);
    ASSERT_TRUE(pty.Send(pair.substr(0, 1)));
    ASSERT_TRUE(Memo1Reaches(1));
    ASSERT_TRUE(pty.Send(pair.substr(1) + "ok"));
    ASSERT_TRUE(Memo1Reaches(4));
    EXPECT_EQ(form->Memo1->Text(), pair + "ok");
    EXPECT_EQ(form->Memo1->View()->ShownText(), QString::fromUtf8("你ok"));
    form->Button1->Click();
}

TEST_F(SerialPanel, SendSendsMemo2sBytesUnchangedWithItsLineBreaks)
{
    Open();
    form->Button2->Click(); // the untouched sample line
    EXPECT_EQ(pty.Receive(24, 10000), "Dual Console test line\r\n");

    const AnsiString text = Gbk("发送 测试\r\nsecond line\r\n");
    form->Memo2->SetText(text);
    ASSERT_EQ(form->Memo2->Text(), text);
    form->Button2->Click();
    form->Button2->Click(); // each press queues one more write, in order
    EXPECT_TRUE(pty.Receive(2 * text.size(), 10000) == text + text);

    // Another port picked while open changes nothing until the next open.
    form->ComboBox1->SetItemIndex(kCom9);
    form->Memo2->SetText("still here");
    form->Button2->Click();
    EXPECT_EQ(pty.Receive(10, 10000), "still here");
    form->Button1->Click();
}

TEST_F(SerialPanel, ASendMemoOfAnyLengthGoesOutWholeAndInOrder)
{
    Open();
    for (size_t size : {size_t(65535), size_t(65536), size_t(65535 * 2 + 17), size_t(300000)}) {
        SCOPED_TRACE(size);
        const std::string text = RandomBytes(size, static_cast<unsigned>(size));
        form->Memo2->SetText(text);
        ASSERT_EQ(form->Memo2->Text().size(), size);
        form->Button2->Click();
        const std::string got = pty.Receive(size, 15000);
        EXPECT_EQ(got.size(), size);
        EXPECT_TRUE(got == text) << "bytes lost, reordered or changed";
    }
    EXPECT_EQ(pty.Drain(), "") << "more was sent than the memo held";
    form->Button1->Click();
}

TEST_F(SerialPanel, SendingWhileClosedOrWithAnEmptyMemoDoesNothing)
{
    dctest::BoxRecorder boxes;
    form->Button2->Click();
    Open();
    form->Memo2->SetText("");
    form->Button2->Click();
    form->Button1->Click();
    EXPECT_EQ(pty.Receive(1, 200), "");
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_TRUE(boxes.errors.empty());
}

TEST_F(SerialPanel, ReleasingTheWindowWithThePortOpenReleasesThePort)
{
    Open();
    ASSERT_TRUE(pty.Send("unread"));
    delete form;
    form = nullptr;

    const int fd = open(pty.slavePath().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0) << "the port is still held";
    close(fd);
}

} // namespace
