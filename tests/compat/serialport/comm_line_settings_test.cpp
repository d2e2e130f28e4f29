// The DCB on a Linux terminal: SetCommState read back from the terminal
// itself (tcgetattr for the flags, termios2 for the rates), the checks Win32
// makes, and the mapping of the fields a pseudo-terminal does not keep.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "compat/serialport/comm_dcb.h"
#include "compat/serialport/termios2.h"
#include "compat/win32/win32.h"
#include "tests/compat/comm/pty_pair.h"

namespace {

DCB Plain(DWORD rate)
{
    DCB dcb{};
    dcb.DCBlength = sizeof(DCB);
    dcb.BaudRate = rate;
    dcb.Flags = DCB_fBinary | DTR_CONTROL_ENABLE | RTS_CONTROL_ENABLE;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.XonChar = 17;
    dcb.XoffChar = 19;
    return dcb;
}

class PortOnPty : public ::testing::Test {
protected:
    void SetUp() override
    {
        port = CreateFileA(pty.slavePath().c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OVERLAPPED | FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(port, INVALID_HANDLE_VALUE);
    }
    void TearDown() override
    {
        if (port != INVALID_HANDLE_VALUE) {
            EXPECT_TRUE(CloseHandle(port));
        }
    }
    termios Flags()
    {
        termios t{};
        EXPECT_EQ(tcgetattr(pty.slave(), &t), 0);
        return t;
    }

    PtyPair pty;
    HANDLE port = INVALID_HANDLE_VALUE;
};

struct LineCase {
    const char *name;
    std::function<void(DCB &)> edit;
    tcflag_t cflagOn, cflagOff; // among PARODD CMSPAR CSTOPB CRTSCTS
    tcflag_t iflagOn, iflagOff; // among IXON IXOFF INPCK
};

TEST_F(PortOnPty, LineSettingsReachTheTerminal)
{
    const tcflag_t off = 0;
    const std::vector<LineCase> cases = {
        {"9600 8N1", [](DCB &) {}, off, PARODD | CMSPAR | CSTOPB | CRTSCTS, off, IXON | IXOFF | INPCK},
        {"43000", [](DCB &d) { d.BaudRate = 43000; }, off, CSTOPB, off, off},
        {"56000 two stop bits",
         [](DCB &d) {
             d.BaudRate = 56000;
             d.StopBits = TWOSTOPBITS;
         },
         CSTOPB, off, off, off},
        {"250000 odd",
         [](DCB &d) {
             d.BaudRate = 250000;
             d.Parity = ODDPARITY;
         },
         PARODD, CMSPAR, off, off},
        {"115200 even",
         [](DCB &d) {
             d.BaudRate = 115200;
             d.Parity = EVENPARITY;
         },
         off, PARODD | CMSPAR, off, off},
        {"mark", [](DCB &d) { d.Parity = MARKPARITY; }, PARODD | CMSPAR, off, off, off},
        {"space", [](DCB &d) { d.Parity = SPACEPARITY; }, CMSPAR, PARODD, off, off},
        {"5 bits 1.5 stop",
         [](DCB &d) {
             d.ByteSize = 5;
             d.StopBits = ONE5STOPBITS;
         },
         CSTOPB, off, off, off},
        {"CTS flow", [](DCB &d) { d.Flags |= DCB_fOutxCtsFlow; }, CRTSCTS, off, off, off},
        {"RTS handshake", [](DCB &d) { d.Flags = (d.Flags & ~DCB_fRtsControlMask) | RTS_CONTROL_HANDSHAKE; }, CRTSCTS,
         off, off, off},
        {"XON/XOFF out", [](DCB &d) { d.Flags |= DCB_fOutX; }, off, CRTSCTS, IXON, IXOFF},
        {"XON/XOFF in", [](DCB &d) { d.Flags |= DCB_fInX; }, off, off, IXOFF, IXON},
        {"checked parity, replaced",
         [](DCB &d) {
             d.Parity = EVENPARITY;
             d.Flags |= DCB_fParity | DCB_fErrorChar;
         },
         off, off, INPCK, off},
        {"checked parity, kept",
         [](DCB &d) {
             d.Parity = EVENPARITY;
             d.Flags |= DCB_fParity;
         },
         off, off, off, INPCK},
    };
    for (const LineCase &c : cases) {
        DCB dcb = Plain(9600);
        c.edit(dcb);
        ASSERT_TRUE(SetCommState(port, &dcb)) << c.name << " error " << GetLastError();

        const termios t = Flags();
        EXPECT_EQ(t.c_cflag & c.cflagOn, c.cflagOn) << c.name;
        EXPECT_EQ(t.c_cflag & c.cflagOff, off) << c.name;
        EXPECT_EQ(t.c_iflag & c.iflagOn, c.iflagOn) << c.name;
        EXPECT_EQ(t.c_iflag & c.iflagOff, off) << c.name;
        // Raw in every case: no line editing, echo, signals or output processing.
        EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), off) << c.name;
        EXPECT_EQ(t.c_oflag & OPOST, off) << c.name;
        EXPECT_EQ(t.c_iflag & (ICRNL | INLCR | IGNCR | ISTRIP), off) << c.name;

        TerminalState state;
        ASSERT_TRUE(GetTerminalState(pty.slave(), &state));
        EXPECT_EQ(state.ispeed, dcb.BaudRate) << c.name;
        EXPECT_EQ(state.ospeed, dcb.BaudRate) << c.name;

        DCB back{};
        ASSERT_TRUE(GetCommState(port, &back));
        EXPECT_EQ(back.BaudRate, dcb.BaudRate) << c.name;
        EXPECT_EQ(back.Flags, dcb.Flags) << c.name;
        EXPECT_EQ(back.ByteSize, dcb.ByteSize) << c.name;
        EXPECT_EQ(back.Parity, dcb.Parity) << c.name;
        EXPECT_EQ(back.StopBits, dcb.StopBits) << c.name;
    }
}

TEST_F(PortOnPty, FlowControlCharactersReachTheTerminal)
{
    DCB dcb = Plain(9600);
    dcb.Flags |= DCB_fOutX | DCB_fInX;
    dcb.XonChar = 'Q';
    dcb.XoffChar = 'S';
    ASSERT_TRUE(SetCommState(port, &dcb));
    const termios t = Flags();
    EXPECT_EQ(t.c_cc[VSTART], 'Q');
    EXPECT_EQ(t.c_cc[VSTOP], 'S');
}

TEST_F(PortOnPty, SettingsLinuxCannotCarryAreKeptAndReportedBack)
{
    DCB dcb = Plain(19200);
    dcb.Flags |= DCB_fOutxDsrFlow | DCB_fDsrSensitivity | DCB_fTXContinueOnXoff | DCB_fAbortOnError;
    dcb.Flags = (dcb.Flags & ~DCB_fDtrControlMask) | DTR_CONTROL_HANDSHAKE;
    dcb.XonLim = 123;
    dcb.XoffLim = 45;
    dcb.ErrorChar = '?';
    dcb.EofChar = 26;
    ASSERT_TRUE(SetCommState(port, &dcb));
    DCB back{};
    ASSERT_TRUE(GetCommState(port, &back));
    EXPECT_EQ(back.Flags, dcb.Flags);
    EXPECT_EQ(back.XonLim, 123);
    EXPECT_EQ(back.XoffLim, 45);
    EXPECT_EQ(back.ErrorChar, '?');
    EXPECT_EQ(back.EofChar, 26);
}

TEST_F(PortOnPty, InvalidBlocksAreRefusedAndLeaveTheTerminalAlone)
{
    DCB good = Plain(38400);
    ASSERT_TRUE(SetCommState(port, &good));
    const std::vector<std::pair<const char *, std::function<void(DCB &)>>> cases = {
        {"rate 0", [](DCB &d) { d.BaudRate = 0; }},
        {"4 bits", [](DCB &d) { d.ByteSize = 4; }},
        {"9 bits", [](DCB &d) { d.ByteSize = 9; }},
        {"parity 5", [](DCB &d) { d.Parity = 5; }},
        {"stop bits 3", [](DCB &d) { d.StopBits = 3; }},
        {"1.5 stop bits with 8 data bits", [](DCB &d) { d.StopBits = ONE5STOPBITS; }},
        {"2 stop bits with 5 data bits",
         [](DCB &d) {
             d.ByteSize = 5;
             d.StopBits = TWOSTOPBITS;
         }},
        {"XON equals XOFF",
         [](DCB &d) {
             d.Flags |= DCB_fOutX;
             d.XoffChar = d.XonChar;
         }},
    };
    for (const auto &[name, edit] : cases) {
        DCB bad = Plain(57600);
        edit(bad);
        SetLastError(0);
        EXPECT_FALSE(SetCommState(port, &bad)) << name;
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER) << name;
        TerminalState state;
        ASSERT_TRUE(GetTerminalState(pty.slave(), &state));
        EXPECT_EQ(state.ospeed, 38400u) << name;
        DCB back{};
        ASSERT_TRUE(GetCommState(port, &back));
        EXPECT_EQ(back.BaudRate, 38400u) << name;
    }
}

// A pseudo-terminal always reports 8 data bits and no parity enable, so the
// byte size and the parity enable are checked on the mapping itself.
TEST(DcbMapping, ByteSizeAndParityEnable)
{
    const std::vector<std::tuple<BYTE, BYTE, tcflag_t, tcflag_t>> cases = {
        {5, NOPARITY, CS5, 0},
        {6, ODDPARITY, CS6, PARENB | PARODD},
        {7, EVENPARITY, CS7, PARENB},
        {8, MARKPARITY, CS8, PARENB | PARODD | CMSPAR},
        {8, SPACEPARITY, CS8, PARENB | CMSPAR},
    };
    for (auto [size, parity, csize, parityFlags] : cases) {
        DCB dcb = Plain(9600);
        dcb.ByteSize = size;
        dcb.Parity = parity;
        TerminalState state;
        state.cflag = CS8 | PARENB | PARODD | CMSPAR; // whatever was there before
        ASSERT_EQ(DcbToTerminal(dcb, &state), ERROR_SUCCESS);
        EXPECT_EQ(state.cflag & CSIZE, csize) << int(size);
        EXPECT_EQ(state.cflag & (PARENB | PARODD | CMSPAR), parityFlags) << int(parity);

        const DCB back = TerminalToDcb(state);
        EXPECT_EQ(back.ByteSize, size);
        EXPECT_EQ(back.Parity, parity);
    }
}

TEST(DcbMapping, ModemLinesFollowDtrAndRtsControl)
{
    DCB dcb = Plain(9600);
    const std::vector<std::tuple<DWORD, bool>> dtr = {
        {DTR_CONTROL_ENABLE, true}, {DTR_CONTROL_DISABLE, false}, {DTR_CONTROL_HANDSHAKE, true}};
    for (auto [bits, raised] : dtr) {
        dcb.Flags = (dcb.Flags & ~DCB_fDtrControlMask) | bits;
        EXPECT_EQ(DcbRaisesDtr(dcb), raised) << bits;
    }
    const std::vector<std::tuple<DWORD, bool>> rts = {
        {RTS_CONTROL_ENABLE, true}, {RTS_CONTROL_DISABLE, false}, {RTS_CONTROL_TOGGLE, true}};
    for (auto [bits, raised] : rts) {
        dcb.Flags = (dcb.Flags & ~DCB_fRtsControlMask) | bits;
        EXPECT_EQ(DcbRaisesRts(dcb), raised) << bits;
    }
}

} // namespace
