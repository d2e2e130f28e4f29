#include "compat/serialport/comm_dcb.h"

#include <termios.h>

namespace {

tcflag_t SizeFlag(BYTE byteSize)
{
    switch (byteSize) {
    case 5:
        return CS5;
    case 6:
        return CS6;
    case 7:
        return CS7;
    default:
        return CS8;
    }
}

bool Valid(const DCB &dcb)
{
    if (dcb.BaudRate == 0 || dcb.ByteSize < 5 || dcb.ByteSize > 8)
        return false;
    if (dcb.Parity > SPACEPARITY || dcb.StopBits > TWOSTOPBITS)
        return false;
    if (dcb.StopBits == ONE5STOPBITS && dcb.ByteSize != 5)
        return false;
    if (dcb.StopBits == TWOSTOPBITS && dcb.ByteSize == 5)
        return false;
    const bool software = dcb.Flags & (DCB_fOutX | DCB_fInX);
    return !(software && dcb.XonChar == dcb.XoffChar);
}

} // namespace

DWORD DcbToTerminal(const DCB &dcb, TerminalState *state)
{
    if (!Valid(dcb))
        return ERROR_INVALID_PARAMETER;

    TerminalState t = *state;
    // Raw bytes both ways.  A break is not read as a zero byte (IGNBRK); the
    // driver counts it, and the line-event wait reports it.
    t.iflag &=
        ~(BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY | IMAXBEL | INPCK | IGNPAR | IUCLC);
    t.iflag |= IGNBRK;
    t.oflag &= ~OPOST;
    t.lflag &= ~(ECHO | ECHOE | ECHOK | ECHONL | ICANON | ISIG | IEXTEN | NOFLSH | TOSTOP);
    t.cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    t.cflag |= CREAD | CLOCAL | SizeFlag(dcb.ByteSize);
    t.cc[VMIN] = 1;
    t.cc[VTIME] = 0;
    SetTerminalSpeed(&t, dcb.BaudRate);

    switch (dcb.Parity) {
    case ODDPARITY:
        t.cflag |= PARENB | PARODD;
        break;
    case EVENPARITY:
        t.cflag |= PARENB;
        break;
    case MARKPARITY:
        t.cflag |= PARENB | CMSPAR | PARODD;
        break;
    case SPACEPARITY:
        t.cflag |= PARENB | CMSPAR;
        break;
    default:
        break;
    }
    // Checked parity with replacement: the driver hands a byte that failed
    // the check over as 0.  Checked parity without replacement keeps the byte
    // as received (Win32 delivers it too); the error is still counted.
    if ((dcb.Flags & DCB_fParity) && (dcb.Flags & DCB_fErrorChar))
        t.iflag |= INPCK;
    if (dcb.StopBits != ONESTOPBIT)
        t.cflag |= CSTOPB; // with 5 data bits the UART sends 1.5
    // Linux has one switch for both directions of hardware flow control.
    if ((dcb.Flags & DCB_fOutxCtsFlow) || (dcb.Flags & DCB_fRtsControlMask) == RTS_CONTROL_HANDSHAKE)
        t.cflag |= CRTSCTS;
    if (dcb.Flags & DCB_fOutX)
        t.iflag |= IXON;
    if (dcb.Flags & DCB_fInX)
        t.iflag |= IXOFF;
    t.cc[VSTART] = static_cast<uint8_t>(dcb.XonChar);
    t.cc[VSTOP] = static_cast<uint8_t>(dcb.XoffChar);

    *state = t;
    return ERROR_SUCCESS;
}

DCB TerminalToDcb(const TerminalState &t)
{
    DCB dcb{};
    dcb.DCBlength = sizeof(DCB);
    dcb.BaudRate = t.ospeed;
    switch (t.cflag & CSIZE) {
    case CS5:
        dcb.ByteSize = 5;
        break;
    case CS6:
        dcb.ByteSize = 6;
        break;
    case CS7:
        dcb.ByteSize = 7;
        break;
    default:
        dcb.ByteSize = 8;
        break;
    }
    if (!(t.cflag & PARENB))
        dcb.Parity = NOPARITY;
    else if (t.cflag & CMSPAR)
        dcb.Parity = (t.cflag & PARODD) ? MARKPARITY : SPACEPARITY;
    else
        dcb.Parity = (t.cflag & PARODD) ? ODDPARITY : EVENPARITY;
    if (t.cflag & CSTOPB)
        dcb.StopBits = dcb.ByteSize == 5 ? ONE5STOPBITS : TWOSTOPBITS;
    else
        dcb.StopBits = ONESTOPBIT;

    dcb.Flags = DCB_fBinary | DTR_CONTROL_ENABLE;
    if (t.cflag & CRTSCTS)
        dcb.Flags |= DCB_fOutxCtsFlow | RTS_CONTROL_HANDSHAKE;
    else
        dcb.Flags |= RTS_CONTROL_ENABLE;
    if (t.iflag & IXON)
        dcb.Flags |= DCB_fOutX;
    if (t.iflag & IXOFF)
        dcb.Flags |= DCB_fInX;
    if (t.iflag & INPCK)
        dcb.Flags |= DCB_fParity;
    dcb.XonChar = static_cast<char>(t.cc[VSTART]);
    dcb.XoffChar = static_cast<char>(t.cc[VSTOP]);
    dcb.XonLim = 2048;
    dcb.XoffLim = 512;
    return dcb;
}

bool DcbRaisesDtr(const DCB &dcb)
{
    // DTR handshake has no Linux counterpart: the line stays raised.
    return (dcb.Flags & DCB_fDtrControlMask) != DTR_CONTROL_DISABLE;
}

bool DcbRaisesRts(const DCB &dcb)
{
    // Toggle (raised while sending) is not offered by the tty layer; the line
    // stays raised.  Under handshake the driver moves RTS itself.
    return (dcb.Flags & DCB_fRtsControlMask) != RTS_CONTROL_DISABLE;
}
