// TComm's settings: defaults, setters that touch the port only when a value
// changes while it is open, and the DCB / COMMTIMEOUTS they produce.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "compat/comm/comm.h"
#include "compat/serialport/termios2.h"
#include "tests/compat/comm/fake_win32.h"
#include "tests/compat/comm/pty_pair.h"

namespace {

// The flags word of the component's defaults: binary, CTS and DSR output flow,
// DTR and RTS on, transmission going on after XOFF.
constexpr DWORD kDefaultFlags =
    DCB_fBinary | DCB_fOutxCtsFlow | DCB_fOutxDsrFlow | DTR_CONTROL_ENABLE | DCB_fTXContinueOnXoff | RTS_CONTROL_ENABLE;
static_assert(kDefaultFlags == 0x109D);

// Records the blocks the component hands to the port; GetCommState answers
// with portState (or fails, leaving garbage behind, when getFails is set).
class SettingsFake : public FakeWin32 {
public:
    DCB portState{};
    bool getFails = false;
    std::vector<DCB> applied;
    std::vector<COMMTIMEOUTS> timeouts;

    BOOL GetCommState(HANDLE, DCB *dcb) override
    {
        return Pass(Call::GetCommState, nullptr, [&] {
            if (getFails) {
                std::memset(dcb, 0xA5, sizeof *dcb);
                return FALSE;
            }
            *dcb = portState;
            return TRUE;
        });
    }
    BOOL SetCommState(HANDLE, DCB *dcb) override
    {
        return Pass(Call::SetCommState, nullptr, [&] {
            applied.push_back(*dcb);
            return TRUE;
        });
    }
    BOOL SetCommTimeouts(HANDLE, COMMTIMEOUTS *t) override
    {
        return Pass(Call::SetCommTimeouts, nullptr, [&] {
            timeouts.push_back(*t);
            return TRUE;
        });
    }
    unsigned PortCalls() const
    {
        return Count(Call::GetCommState) + Count(Call::SetCommState) + Count(Call::SetCommTimeouts);
    }
};

// A TComm whose port handle a test can set, as OpenPort would.
class TestComm : public TComm {
public:
    TestComm() : TComm(nullptr) {}
    void PretendOpen(HANDLE handle) { FComHandle = handle; }
    using TComm::ApplyLineSettings;
    using TComm::ApplyTimeouts;
};

HANDLE const SomePort = reinterpret_cast<HANDLE>(0x4242);

class CommSettingsTest : public ::testing::Test {
protected:
    SettingsFake fake;
    TestComm comm;
};

TEST_F(CommSettingsTest, DefaultsGiveTheDocumentedDcbAndTimeouts)
{
    EXPECT_EQ(comm.ComHandle(), nullptr);
    EXPECT_EQ(comm.CommName(), "COM2");
    comm.PretendOpen(SomePort);
    comm.ApplyTimeouts();
    comm.ApplyLineSettings();

    ASSERT_EQ(fake.applied.size(), 1u);
    const DCB &dcb = fake.applied[0];
    EXPECT_EQ(dcb.Flags, kDefaultFlags);
    EXPECT_EQ(dcb.BaudRate, 9600u);
    EXPECT_EQ(dcb.XonLim, 10);
    EXPECT_EQ(dcb.XoffLim, 10);
    EXPECT_EQ(dcb.ByteSize, 8);
    EXPECT_EQ(dcb.Parity, NOPARITY);
    EXPECT_EQ(dcb.StopBits, ONESTOPBIT);
    EXPECT_EQ(dcb.XonChar, 17);
    EXPECT_EQ(dcb.XoffChar, 19);
    EXPECT_EQ(dcb.ErrorChar, 0);

    ASSERT_EQ(fake.timeouts.size(), 1u);
    const COMMTIMEOUTS &t = fake.timeouts[0];
    EXPECT_EQ(t.ReadIntervalTimeout, 10u);
    EXPECT_EQ(t.ReadTotalTimeoutMultiplier, 0u);
    EXPECT_EQ(t.ReadTotalTimeoutConstant, 0u);
    EXPECT_EQ(t.WriteTotalTimeoutMultiplier, 0u);
    EXPECT_EQ(t.WriteTotalTimeoutConstant, 0u);
}

// One row per setter: giving it the current value, then a new one.
struct Setter {
    const char *name;
    std::function<void(TComm &)> same;   // the value the property holds by default
    std::function<void(TComm &)> change; // another value
    bool timeout;                        // re-applies the time-outs, not the line settings
};

const std::vector<Setter> &Setters()
{
    static const std::vector<Setter> all = {
        {"BaudRate", [](TComm &c) { c.SetBaudRate(9600); }, [](TComm &c) { c.SetBaudRate(115200); }, false},
        {"ParityCheck", [](TComm &c) { c.SetParityCheck(false); }, [](TComm &c) { c.SetParityCheck(true); }, false},
        {"Outx_CtsFlow", [](TComm &c) { c.SetOutx_CtsFlow(true); }, [](TComm &c) { c.SetOutx_CtsFlow(false); }, false},
        {"Outx_DsrFlow", [](TComm &c) { c.SetOutx_DsrFlow(true); }, [](TComm &c) { c.SetOutx_DsrFlow(false); }, false},
        {"DtrControl", [](TComm &c) { c.SetDtrControl(DtrEnable); }, [](TComm &c) { c.SetDtrControl(DtrHandshake); },
         false},
        {"DsrSensitivity", [](TComm &c) { c.SetDsrSensitivity(false); }, [](TComm &c) { c.SetDsrSensitivity(true); },
         false},
        {"TxContinueOnXoff", [](TComm &c) { c.SetTxContinueOnXoff(true); },
         [](TComm &c) { c.SetTxContinueOnXoff(false); }, false},
        {"Outx_XonXoffFlow", [](TComm &c) { c.SetOutx_XonXoffFlow(false); },
         [](TComm &c) { c.SetOutx_XonXoffFlow(true); }, false},
        {"Inx_XonXoffFlow", [](TComm &c) { c.SetInx_XonXoffFlow(false); }, [](TComm &c) { c.SetInx_XonXoffFlow(true); },
         false},
        {"ReplaceWhenParityError", [](TComm &c) { c.SetReplaceWhenParityError(false); },
         [](TComm &c) { c.SetReplaceWhenParityError(true); }, false},
        {"IgnoreNullChar", [](TComm &c) { c.SetIgnoreNullChar(false); }, [](TComm &c) { c.SetIgnoreNullChar(true); },
         false},
        {"RtsControl", [](TComm &c) { c.SetRtsControl(RtsEnable); },
         [](TComm &c) { c.SetRtsControl(RtsTransmissionAvailable); }, false},
        {"XonLimit", [](TComm &c) { c.SetXonLimit(10); }, [](TComm &c) { c.SetXonLimit(100); }, false},
        {"XoffLimit", [](TComm &c) { c.SetXoffLimit(10); }, [](TComm &c) { c.SetXoffLimit(100); }, false},
        {"ByteSize", [](TComm &c) { c.SetByteSize(TByteSize::_8); }, [](TComm &c) { c.SetByteSize(TByteSize::_7); },
         false},
        {"Parity", [](TComm &c) { c.SetParity(TParity::None); }, [](TComm &c) { c.SetParity(TParity::Even); }, false},
        {"StopBits", [](TComm &c) { c.SetStopBits(TStopBits::_1); }, [](TComm &c) { c.SetStopBits(TStopBits::_2); },
         false},
        {"XonChar", [](TComm &c) { c.SetXonChar(17); }, [](TComm &c) { c.SetXonChar('Q'); }, false},
        {"XoffChar", [](TComm &c) { c.SetXoffChar(19); }, [](TComm &c) { c.SetXoffChar('S'); }, false},
        {"ReplacedChar", [](TComm &c) { c.SetReplacedChar(0); }, [](TComm &c) { c.SetReplacedChar('?'); }, false},
        {"ReadIntervalTimeout", [](TComm &c) { c.SetReadIntervalTimeout(10); },
         [](TComm &c) { c.SetReadIntervalTimeout(50); }, true},
        {"ReadTotalTimeoutMultiplier", [](TComm &c) { c.SetReadTotalTimeoutMultiplier(0); },
         [](TComm &c) { c.SetReadTotalTimeoutMultiplier(2); }, true},
        {"ReadTotalTimeoutConstant", [](TComm &c) { c.SetReadTotalTimeoutConstant(0); },
         [](TComm &c) { c.SetReadTotalTimeoutConstant(500); }, true},
        {"WriteTotalTimeoutMultiplier", [](TComm &c) { c.SetWriteTotalTimeoutMultiplier(0); },
         [](TComm &c) { c.SetWriteTotalTimeoutMultiplier(3); }, true},
        {"WriteTotalTimeoutConstant", [](TComm &c) { c.SetWriteTotalTimeoutConstant(0); },
         [](TComm &c) { c.SetWriteTotalTimeoutConstant(700); }, true},
    };
    return all;
}

TEST_F(CommSettingsTest, EverySetterLeavesAnOpenPortAloneWhenGivenTheValueItHolds)
{
    comm.PretendOpen(SomePort);
    for (const Setter &s : Setters()) {
        s.same(comm);
        EXPECT_EQ(fake.PortCalls(), 0u) << s.name;
    }
}

TEST_F(CommSettingsTest, EverySetterOnlyStoresWhilePortIsClosed)
{
    for (const Setter &s : Setters())
        s.change(comm);
    EXPECT_EQ(fake.PortCalls(), 0u);
    EXPECT_EQ(comm.BaudRate(), 115200u);
    EXPECT_EQ(comm.WriteTotalTimeoutConstant(), 700u);
}

TEST_F(CommSettingsTest, EveryChangedSettingReachesAnOpenPortAtOnce)
{
    comm.PretendOpen(SomePort);
    for (const Setter &s : Setters()) {
        const size_t lines = fake.applied.size(), times = fake.timeouts.size();
        s.change(comm);
        EXPECT_EQ(fake.applied.size(), lines + (s.timeout ? 0 : 1)) << s.name;
        EXPECT_EQ(fake.timeouts.size(), times + (s.timeout ? 1 : 0)) << s.name;
    }
    // The last block carries every change made so far, not only the last one.
    const DCB &dcb = fake.applied.back();
    EXPECT_EQ(dcb.BaudRate, 115200u);
    EXPECT_EQ(dcb.ByteSize, 7);
    EXPECT_EQ(dcb.Parity, EVENPARITY);
    EXPECT_EQ(dcb.StopBits, TWOSTOPBITS);
    EXPECT_EQ(dcb.XonLim, 100);
    EXPECT_EQ(dcb.XoffChar, 'S');
    EXPECT_EQ(dcb.ErrorChar, '?');
    const COMMTIMEOUTS &t = fake.timeouts.back();
    EXPECT_EQ(t.ReadIntervalTimeout, 50u);
    EXPECT_EQ(t.ReadTotalTimeoutMultiplier, 2u);
    EXPECT_EQ(t.ReadTotalTimeoutConstant, 500u);
    EXPECT_EQ(t.WriteTotalTimeoutMultiplier, 3u);
    EXPECT_EQ(t.WriteTotalTimeoutConstant, 700u);
}

TEST_F(CommSettingsTest, BaudRateChangeReappliesTheWholeBlockOverWhatThePortHad)
{
    fake.portState.DCBlength = sizeof(DCB);
    fake.portState.Flags = 0xFFFFFFFF; // fAbortOnError and every higher bit set
    fake.portState.EofChar = 26;
    fake.portState.EvtChar = 7;
    fake.portState.wReserved1 = 0x1234;
    comm.PretendOpen(SomePort);

    comm.SetBaudRate(115200);

    ASSERT_EQ(fake.Count(FakeWin32::Call::GetCommState), 1u);
    ASSERT_EQ(fake.applied.size(), 1u);
    const DCB &dcb = fake.applied[0];
    EXPECT_EQ(dcb.BaudRate, 115200u);
    EXPECT_EQ(dcb.Flags, kDefaultFlags);
    EXPECT_EQ(dcb.ByteSize, 8);
    EXPECT_EQ(dcb.XonChar, 17);
    // Fields the component does not own keep the port's values.
    EXPECT_EQ(dcb.DCBlength, sizeof(DCB));
    EXPECT_EQ(dcb.EofChar, 26);
    EXPECT_EQ(dcb.EvtChar, 7);
    EXPECT_EQ(dcb.wReserved1, 0x1234);
}

TEST_F(CommSettingsTest, FailedStateQueryStartsFromAZeroedBlock)
{
    fake.getFails = true;
    comm.PretendOpen(SomePort);
    comm.ApplyLineSettings();
    ASSERT_EQ(fake.applied.size(), 1u);
    const DCB &dcb = fake.applied[0];
    EXPECT_EQ(dcb.EofChar, 0);
    EXPECT_EQ(dcb.EvtChar, 0);
    EXPECT_EQ(dcb.wReserved, 0);
    EXPECT_EQ(dcb.wReserved1, 0);
    EXPECT_EQ(dcb.Flags, kDefaultFlags);
}

// Each row: a change from the defaults and the flags word it must give.
struct FlagCase {
    const char *name;
    std::function<void(TComm &)> set;
    DWORD flags;
};

TEST_F(CommSettingsTest, FlagsWordFollowsEachProperty)
{
    const std::vector<FlagCase> cases = {
        {"defaults", [](TComm &) {}, kDefaultFlags},
        {"ParityCheck", [](TComm &c) { c.SetParityCheck(true); }, 0x109F},
        {"no CTS flow", [](TComm &c) { c.SetOutx_CtsFlow(false); }, 0x1099},
        {"no DSR flow", [](TComm &c) { c.SetOutx_DsrFlow(false); }, 0x1095},
        {"DtrDisable", [](TComm &c) { c.SetDtrControl(DtrDisable); }, 0x108D},
        {"DtrHandshake", [](TComm &c) { c.SetDtrControl(DtrHandshake); }, 0x10AD},
        {"DsrSensitivity", [](TComm &c) { c.SetDsrSensitivity(true); }, 0x10DD},
        {"no TxContinueOnXoff", [](TComm &c) { c.SetTxContinueOnXoff(false); }, 0x101D},
        {"Outx_XonXoffFlow", [](TComm &c) { c.SetOutx_XonXoffFlow(true); }, 0x119D},
        {"Inx_XonXoffFlow", [](TComm &c) { c.SetInx_XonXoffFlow(true); }, 0x129D},
        {"ReplaceWhenParityError", [](TComm &c) { c.SetReplaceWhenParityError(true); }, 0x149D},
        {"IgnoreNullChar", [](TComm &c) { c.SetIgnoreNullChar(true); }, 0x189D},
        {"RtsDisable", [](TComm &c) { c.SetRtsControl(RtsDisable); }, 0x009D},
        {"RtsHandshake", [](TComm &c) { c.SetRtsControl(RtsHandshake); }, 0x209D},
        {"RtsTransmissionAvailable", [](TComm &c) { c.SetRtsControl(RtsTransmissionAvailable); }, 0x309D},
    };
    for (const FlagCase &c : cases) {
        TestComm fresh;
        c.set(fresh);
        fresh.PretendOpen(SomePort);
        fake.applied.clear();
        fresh.ApplyLineSettings();
        ASSERT_EQ(fake.applied.size(), 1u) << c.name;
        EXPECT_EQ(fake.applied[0].Flags, c.flags) << c.name;
    }
}

TEST_F(CommSettingsTest, EnumerationsGiveTheirWin32Codes)
{
    const std::vector<std::pair<TByteSize, int>> sizes = {
        {TByteSize::_5, 5}, {TByteSize::_6, 6}, {TByteSize::_7, 7}, {TByteSize::_8, 8}};
    const std::vector<std::pair<TParity, int>> parities = {{TParity::None, NOPARITY},
                                                           {TParity::Odd, ODDPARITY},
                                                           {TParity::Even, EVENPARITY},
                                                           {TParity::Mark, MARKPARITY},
                                                           {TParity::Space, SPACEPARITY}};
    const std::vector<std::pair<TStopBits, int>> stops = {
        {TStopBits::_1, ONESTOPBIT}, {TStopBits::_1_5, ONE5STOPBITS}, {TStopBits::_2, TWOSTOPBITS}};
    comm.PretendOpen(SomePort);
    for (auto [size, code] : sizes) {
        comm.SetByteSize(size);
        comm.ApplyLineSettings();
        EXPECT_EQ(fake.applied.back().ByteSize, code);
    }
    for (auto [parity, code] : parities) {
        comm.SetParity(parity);
        comm.ApplyLineSettings();
        EXPECT_EQ(fake.applied.back().Parity, code);
    }
    for (auto [stop, code] : stops) {
        comm.SetStopBits(stop);
        comm.ApplyLineSettings();
        EXPECT_EQ(fake.applied.back().StopBits, code);
    }
    static_assert(sizeof(TByteSize) == 1 && sizeof(TParity) == 1 && sizeof(TStopBits) == 1 &&
                      sizeof(TDtrControl) == 1 && sizeof(TRtsControl) == 1,
                  "enumerations are held in one byte");
}

TEST_F(CommSettingsTest, CommNameChangeWhileOpenTouchesNothing)
{
    comm.PretendOpen(SomePort);
    comm.SetCommName("COM5");
    EXPECT_EQ(comm.CommName(), "COM5");
    EXPECT_EQ(comm.ComHandle(), SomePort);
    EXPECT_EQ(fake.PortCalls(), 0u);
}

// The same component on a real pseudo-terminal: a change while open reaches
// the terminal itself.
TEST(CommSettingsOnTerminal, ChangesWhileOpenReachTheTerminal)
{
    PtyPair pty;
    TestComm comm;
    HANDLE port = CreateFileA(pty.slavePath().c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OVERLAPPED | FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(port, INVALID_HANDLE_VALUE);
    comm.PretendOpen(port);
    comm.SetOutx_CtsFlow(false);
    comm.SetBaudRate(56000);
    comm.SetParity(TParity::Odd);
    comm.SetByteSize(TByteSize::_7);

    TerminalState state;
    ASSERT_TRUE(GetTerminalState(pty.slave(), &state));
    EXPECT_EQ(state.ospeed, 56000u);
    EXPECT_EQ(state.ispeed, 56000u);
    // A pseudo-terminal always reports 8 bits without parity enable, but
    // keeps the odd-parity flag.
    EXPECT_EQ(state.cflag & PARODD, static_cast<uint32_t>(PARODD));
    EXPECT_EQ(state.cflag & CRTSCTS, 0u);

    comm.PretendOpen(nullptr);
    EXPECT_TRUE(CloseHandle(port));
}

} // namespace
