// The device control block on a Linux terminal: which DCB fields termios can
// carry and how.  What termios cannot express (DSR flow control, DTR
// handshake, queue limits, ...) is kept by the port beside the terminal; see
// docs/serial-ports.md.
#pragma once

#include "compat/serialport/termios2.h"
#include "compat/win32types/win32_types.h"

// Checks dcb as Win32 does and writes it into state in raw mode, keeping
// nothing of the previous line discipline.  Returns ERROR_SUCCESS, or
// ERROR_INVALID_PARAMETER for a rate of 0, a byte size outside 5..8, an
// unknown parity or stop-bit code, 1.5 stop bits with more than 5 data bits,
// 2 stop bits with 5 data bits, or equal XON and XOFF characters while
// software flow control is on; state is untouched then.
DWORD DcbToTerminal(const DCB &dcb, TerminalState *state);

// The DCB a terminal describes: rate, format, parity, stop bits, CTS/RTS and
// XON/XOFF flow control with their characters; DTR and RTS enabled.  Used once
// when a port is opened; afterwards the port remembers the DCB it was given.
DCB TerminalToDcb(const TerminalState &state);

// The states the DTR and RTS lines take under dcb (true = raised).
bool DcbRaisesDtr(const DCB &dcb);
bool DcbRaisesRts(const DCB &dcb);
