// TComm's line as the port settings dialog and the panel use it: each line
// setting reaches the device (read back from the kernel where a
// pseudo-terminal carries it, from the block the component gives the port
// where it does not); several settings change as one application; a refusal
// is kept with the system's reason while the port stays as it was; the modem
// lines are read where the device has them; a device that goes away asks for
// a hang-up that says so.
//
// The test thread plays the main thread: it owns the component's hidden
// window and pumps it itself.
#include <gtest/gtest.h>

#include <sys/ioctl.h>
#include <termios.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <mutex>
#include <vector>

#include "compat/comm/comm.h"
#include "compat/comm/comm_notify.h"
#include "compat/rtl/program_name.h"
#include "compat/serialport/com_name.h"
#include "tests/compat/comm/fake_win32.h"
#include "tests/compat/comm/pty_pair.h"
#include "tests/compat/comm/stderr_capture.h"
#include "tests/support/wait_until.h"

namespace {

// The name its lines on standard error begin with and its configuration
// folder is called: any program's, not the product's.
const bool kProgramNamed = (SetProgramName("portprobe"), true);

using Call = FakeWin32::Call;
using Fault = FakeWin32::Fault;

const char kComName[] = "COM7";

// Keeps every block the component hands to the port, which still gets it.
// A test may make the port refuse the next blocks with a system error.
class LineRecorder : public FakeWin32 {
public:
    BOOL SetCommState(HANDLE h, DCB *dcb) override
    {
        {
            std::lock_guard lock(mutex_);
            blocks_.push_back(*dcb);
            if (refuseWith_) {
                refusals_++;
                Real().SetLastError(ERROR_GEN_FAILURE);
                return FALSE;
            }
        }
        return FakeWin32::SetCommState(h, dcb);
    }
    SystemErrorInfo GetLastSystemError() override
    {
        std::lock_guard lock(mutex_);
        if (refuseWith_ && refusals_ > 0) {
            SystemErrorInfo info;
            info.code = refuseWith_;
            info.path = "/dev/ttyUSB9";
            return info;
        }
        return FakeWin32::GetLastSystemError();
    }
    void RefuseWith(int error)
    {
        std::lock_guard lock(mutex_);
        refuseWith_ = error;
        refusals_ = 0;
    }
    DCB Last() const
    {
        std::lock_guard lock(mutex_);
        return blocks_.empty() ? DCB{} : blocks_.back();
    }

private:
    mutable std::mutex mutex_;
    std::vector<DCB> blocks_;
    int refuseWith_ = 0;
    int refusals_ = 0;
};

class CommLineTest : public ::testing::Test {
protected:
    CommLineTest() : link(kComName, pty.slavePath())
    {
        // As the window stores Comm1: 8N1, no flow control, DTR and RTS on.
        comm.SetCommName(kComName);
        comm.SetOutx_CtsFlow(false);
        comm.SetOutx_DsrFlow(false);
        comm.SetTxContinueOnXoff(false);
        comm.OnRequestHangup = [this](TObject *sender) {
            EXPECT_EQ(sender, &comm);
            hangups.push_back(comm.HangupError());
        };
    }
    ~CommLineTest() override { comm.ClosePort(); }

    termios Terminal()
    {
        termios t{};
        EXPECT_EQ(tcgetattr(pty.slave(), &t), 0);
        return t;
    }

    bool PumpUntil(const std::function<bool()> &done)
    {
        return dctest::WaitUntil(
            [&] {
                MSG msg;
                while (fake.Real().PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
                    fake.Real().DispatchMessageA(&msg);
                return done();
            },
            dctest::kWaitTimeout, [&] { fake.Real().MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT); });
    }

    LineRecorder fake;
    PtyPair pty;
    ComNameLink link;
    TComm comm{nullptr};
    std::vector<DWORD> hangups;
};

// One row per choice the dialog offers: the setter, then where the device
// shows it.  A pseudo-terminal keeps stop bits and flow control; data bits,
// parity and the DTR and RTS lines it does not carry, so those are read from
// the block the port was given.
struct LineRow {
    const char *name;
    std::function<void(TComm &)> set;
    std::function<bool(const termios &)> terminalShows; // null: not carried
    std::function<bool(const DCB &)> blockShows;
};

void PrintTo(const LineRow &row, std::ostream *os) { *os << row.name; }

class CommLineSettingTest : public CommLineTest, public ::testing::WithParamInterface<LineRow> {};

TEST_P(CommLineSettingTest, ReachesTheOpenPortAtOnce)
{
    const LineRow &row = GetParam();
    comm.OpenPort();
    row.set(comm);
    EXPECT_EQ(comm.LineSettingsError(), ERROR_SUCCESS);
    EXPECT_TRUE(row.blockShows(fake.Last()));
    if (row.terminalShows)
        EXPECT_TRUE(row.terminalShows(Terminal()));

    // Kept for the next opening.
    comm.ClosePort();
    comm.OpenPort();
    EXPECT_TRUE(row.blockShows(fake.Last()));
    if (row.terminalShows)
        EXPECT_TRUE(row.terminalShows(Terminal()));
}

INSTANTIATE_TEST_SUITE_P(
    DialogChoices, CommLineSettingTest,
    ::testing::Values(LineRow{"FiveDataBits", [](TComm &c) { c.SetByteSize(TByteSize::_5); }, nullptr,
                              [](const DCB &d) { return d.ByteSize == 5; }},
                      LineRow{"SevenDataBits", [](TComm &c) { c.SetByteSize(TByteSize::_7); }, nullptr,
                              [](const DCB &d) { return d.ByteSize == 7; }},
                      LineRow{"OddParity", [](TComm &c) { c.SetParity(TParity::Odd); }, nullptr,
                              [](const DCB &d) { return d.Parity == ODDPARITY; }},
                      LineRow{"MarkParity", [](TComm &c) { c.SetParity(TParity::Mark); }, nullptr,
                              [](const DCB &d) { return d.Parity == MARKPARITY; }},
                      LineRow{"SpaceParity", [](TComm &c) { c.SetParity(TParity::Space); }, nullptr,
                              [](const DCB &d) { return d.Parity == SPACEPARITY; }},
                      LineRow{"TwoStopBits", [](TComm &c) { c.SetStopBits(TStopBits::_2); },
                              [](const termios &t) { return (t.c_cflag & CSTOPB) != 0; },
                              [](const DCB &d) { return d.StopBits == TWOSTOPBITS; }},
                      LineRow{"OneAndAHalfStopBitsWithFiveDataBits",
                              [](TComm &c) {
                                  c.BeginUpdate();
                                  c.SetByteSize(TByteSize::_5);
                                  c.SetStopBits(TStopBits::_1_5);
                                  c.EndUpdate();
                              },
                              [](const termios &t) { return (t.c_cflag & CSTOPB) != 0; },
                              [](const DCB &d) { return d.StopBits == ONE5STOPBITS && d.ByteSize == 5; }},
                      LineRow{"RtsCtsFlow",
                              [](TComm &c) {
                                  c.BeginUpdate();
                                  c.SetOutx_CtsFlow(true);
                                  c.SetRtsControl(RtsHandshake);
                                  c.EndUpdate();
                              },
                              [](const termios &t) { return (t.c_cflag & CRTSCTS) != 0; },
                              [](const DCB &d) {
                                  return (d.Flags & DCB_fOutxCtsFlow) &&
                                         (d.Flags & DCB_fRtsControlMask) == RTS_CONTROL_HANDSHAKE;
                              }},
                      LineRow{"XonXoffFlow",
                              [](TComm &c) {
                                  c.BeginUpdate();
                                  c.SetOutx_XonXoffFlow(true);
                                  c.SetInx_XonXoffFlow(true);
                                  c.EndUpdate();
                              },
                              [](const termios &t) {
                                  return (t.c_iflag & IXON) && (t.c_iflag & IXOFF) && t.c_cc[VSTART] == 17 &&
                                         t.c_cc[VSTOP] == 19;
                              },
                              [](const DCB &d) { return (d.Flags & DCB_fOutX) && (d.Flags & DCB_fInX); }},
                      LineRow{"DsrDtrFlow",
                              [](TComm &c) {
                                  c.BeginUpdate();
                                  c.SetOutx_DsrFlow(true);
                                  c.SetDtrControl(DtrHandshake);
                                  c.EndUpdate();
                              },
                              nullptr,
                              [](const DCB &d) {
                                  return (d.Flags & DCB_fOutxDsrFlow) &&
                                         (d.Flags & DCB_fDtrControlMask) == DTR_CONTROL_HANDSHAKE;
                              }},
                      LineRow{"DtrClear", [](TComm &c) { c.SetDtrControl(DtrDisable); }, nullptr,
                              [](const DCB &d) { return (d.Flags & DCB_fDtrControlMask) == DTR_CONTROL_DISABLE; }},
                      LineRow{"RtsClear", [](TComm &c) { c.SetRtsControl(RtsDisable); }, nullptr,
                              [](const DCB &d) { return (d.Flags & DCB_fRtsControlMask) == RTS_CONTROL_DISABLE; }}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(CommLineTest, AnUpdateAppliesOnceSoACombinationThePortTakesIsNeverRefusedOnTheWay)
{
    comm.BeginUpdate();
    comm.SetByteSize(TByteSize::_5);
    comm.SetStopBits(TStopBits::_1_5);
    comm.EndUpdate();
    comm.OpenPort();
    ASSERT_EQ(comm.LineSettingsError(), ERROR_SUCCESS);
    const unsigned before = fake.Count(Call::SetCommState);

    StderrCapture captured;
    comm.BeginUpdate();
    comm.BeginUpdate(); // nested: only the outermost end applies
    comm.SetByteSize(TByteSize::_8);
    comm.SetStopBits(TStopBits::_2);
    comm.SetReadIntervalTimeout(20);
    EXPECT_EQ(comm.EndUpdate(), ERROR_SUCCESS);
    EXPECT_EQ(fake.Count(Call::SetCommState), before);
    EXPECT_EQ(comm.EndUpdate(), ERROR_SUCCESS);
    EXPECT_EQ(fake.Count(Call::SetCommState), before + 1);
    EXPECT_EQ(fake.Count(Call::SetCommTimeouts), 2u); // the open's and the update's
    EXPECT_TRUE(captured.Lines("portprobe:").empty());
    EXPECT_EQ(fake.Last().ByteSize, 8);
    EXPECT_TRUE(Terminal().c_cflag & CSTOPB);

    // The same two changes one setter at a time pass through 8 data bits with
    // 1.5 stop bits, which the port refuses.
    comm.SetStopBits(TStopBits::_1_5);
    comm.SetByteSize(TByteSize::_5);
    comm.SetByteSize(TByteSize::_8);
    EXPECT_EQ(comm.LineSettingsError(), ERROR_INVALID_PARAMETER);
}

TEST_F(CommLineTest, AnUpdateWhileClosedOnlyStores)
{
    comm.BeginUpdate();
    comm.SetParity(TParity::Even);
    EXPECT_EQ(comm.EndUpdate(), ERROR_SUCCESS);
    EXPECT_EQ(fake.Count(Call::SetCommState), 0u);
    comm.OpenPort();
    EXPECT_EQ(fake.Last().Parity, EVENPARITY);
    // An update that changes nothing does not touch the open port.
    comm.BeginUpdate();
    comm.SetParity(TParity::Even);
    comm.EndUpdate();
    EXPECT_EQ(fake.Count(Call::SetCommState), 1u);
}

TEST_F(CommLineTest, ARefusedSettingIsKeptWithItsReasonAndThePortStaysAsItWas)
{
    comm.OpenPort();
    ASSERT_FALSE(Terminal().c_cflag & CSTOPB);
    StderrCapture captured;

    comm.SetStopBits(TStopBits::_1_5); // with 8 data bits: refused, as Windows does
    EXPECT_EQ(comm.LineSettingsError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(comm.RefusalCause().text, "The parameter is incorrect.");
    EXPECT_EQ(comm.RefusalCause().path, DevicePath(pty.slavePath()));
    EXPECT_EQ(comm.StopBits(), TStopBits::_1_5) << "the setter keeps the value, as it always did";
    EXPECT_FALSE(Terminal().c_cflag & CSTOPB) << "the port took a refused setting";
    EXPECT_EQ(captured.Lines("portprobe:").size(), 1u);

    // Setting the previous value back applies what the port had, and is taken.
    comm.SetStopBits(TStopBits::_1);
    EXPECT_EQ(comm.LineSettingsError(), ERROR_SUCCESS);
    EXPECT_EQ(comm.RefusalCause().text, "");
    EXPECT_NE(comm.ComHandle(), nullptr);
    ASSERT_TRUE(pty.Send("still open"));
    std::string got;
    comm.OnReceiveData = [&](TObject *, void *b, uint16_t n) { got.append(static_cast<char *>(b), n); };
    EXPECT_TRUE(PumpUntil([&] { return got == "still open"; }));
}

TEST_F(CommLineTest, ARefusalGivesTheSystemsReasonWhereTheSystemGaveOne)
{
    comm.OpenPort();
    fake.RefuseWith(EIO);
    StderrCapture captured;
    comm.SetParity(TParity::Odd);
    EXPECT_EQ(comm.LineSettingsError(), ERROR_GEN_FAILURE);
    EXPECT_EQ(comm.RefusalCause().code, EIO);
    EXPECT_EQ(comm.RefusalCause().text, std::strerror(EIO));
    EXPECT_EQ(comm.RefusalCause().path, "/dev/ttyUSB9");
    const auto lines = captured.Lines("portprobe:");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(std::strerror(EIO)), std::string::npos) << lines[0];
}

TEST_F(CommLineTest, ModemLinesAreReadWhereTheDeviceHasThemAndNotOtherwise)
{
    DWORD lines = 0xDEAD;
    EXPECT_FALSE(comm.GetModemStatus(lines)) << "closed";
    comm.OpenPort();
    EXPECT_FALSE(comm.GetModemStatus(lines)) << "a pseudo-terminal has no modem lines";
    EXPECT_EQ(lines, 0xDEADu);

    fake.Fail(Call::GetCommModemStatus, Fault(TRUE).Out(MS_CTS_ON | MS_RLSD_ON));
    ASSERT_TRUE(comm.GetModemStatus(lines));
    EXPECT_EQ(lines, MS_CTS_ON | MS_RLSD_ON);
}

TEST_F(CommLineTest, ADeviceThatGoesAwayAsksForAHangUpThatSaysSoAndThePortStaysOpen)
{
    comm.OpenPort();
    pty.CloseMaster(); // the equipment at the far end goes away
    ASSERT_TRUE(PumpUntil([&] { return !hangups.empty(); }));
    EXPECT_EQ(hangups, std::vector<DWORD>{ERROR_DEVICE_NOT_CONNECTED});
    EXPECT_NE(comm.ComHandle(), nullptr) << "the component closed the port by itself";

    // A send afterwards fails in the writer, which says the same.
    ASSERT_TRUE(comm.SendData("x", 1));
    ASSERT_TRUE(PumpUntil([&] { return hangups.size() == 2; }));
    EXPECT_EQ(hangups[1], static_cast<DWORD>(ERROR_DEVICE_NOT_CONNECTED));
}

TEST_F(CommLineTest, AHangUpWithoutAFailedPortCallSaysNoError)
{
    comm.OpenPort();
    fake.Fail(Call::LocalAlloc, Fault(0, ERROR_NOT_ENOUGH_MEMORY).Times(0));
    ASSERT_TRUE(pty.Send("z"));
    ASSERT_TRUE(PumpUntil([&] { return !hangups.empty(); }));
    EXPECT_EQ(hangups[0], static_cast<DWORD>(ERROR_SUCCESS));
}

} // namespace
