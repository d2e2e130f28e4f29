// A port's line settings, time-outs and queues.
#include <sys/ioctl.h>
#include <termios.h>

#include <cerrno>

#include "compat/serialport/comm_dcb.h"
#include "compat/serialport/comm_port.h"
#include "compat/serialport/port_errors.h"
#include "compat/serialport/termios2.h"

DWORD CommPort::Setup()
{
    std::lock_guard<std::mutex> lock(mu_);
    if (DWORD refusal = RefusalIfClosedNotTerminalOrGoneLocked())
        return refusal;
    // Linux sizes its queues itself; what matters here is a raw line.  A
    // terminal whose present settings make no valid DCB (a rate of 0, say)
    // is left as it is: SetCommState sets it up.
    TerminalState state;
    if (!GetTerminalState(fd_, &state))
        return ErrorFromErrno(errno);
    if (DcbToTerminal(dcb_, &state) == ERROR_SUCCESS && !SetTerminalState(fd_, state))
        return ErrorFromErrno(errno);
    return ERROR_SUCCESS;
}

CommPort::Operations CommPort::AbortedByPurge(DWORD flags)
{
    Operations aborted = Operations::None;
    if (flags & PURGE_RXABORT)
        aborted = aborted | Operations::Read;
    if (flags & PURGE_TXABORT)
        aborted = aborted | Operations::Write;
    return aborted;
}

DWORD CommPort::Purge(DWORD flags)
{
    if (flags & ~(PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR))
        return ERROR_INVALID_PARAMETER;
    std::lock_guard<std::mutex> lock(mu_);
    if (DWORD refusal = RefusalIfClosedOrNotTerminalLocked())
        return refusal;
    AbortLocked(AbortedByPurge(flags));
    // A device that has gone away has no queues left to clear.
    if (!goneError_) {
        if (flags & PURGE_RXCLEAR)
            tcflush(fd_, TCIFLUSH);
        if (flags & PURGE_TXCLEAR)
            tcflush(fd_, TCOFLUSH);
    }
    return ERROR_SUCCESS;
}

DWORD CommPort::GetState(DCB *dcb)
{
    std::lock_guard<std::mutex> lock(mu_);
    if (DWORD refusal = RefusalIfClosedOrNotTerminalLocked())
        return refusal;
    *dcb = dcb_;
    return ERROR_SUCCESS;
}

DWORD CommPort::SetState(const DCB &dcb)
{
    std::lock_guard<std::mutex> lock(mu_);
    if (DWORD refusal = RefusalIfClosedNotTerminalOrGoneLocked())
        return refusal;
    TerminalState state;
    if (!GetTerminalState(fd_, &state))
        return ErrorFromErrno(errno);
    if (DWORD e = DcbToTerminal(dcb, &state))
        return e;
    if (!SetTerminalState(fd_, state))
        return ErrorFromErrno(errno);
    // Modem lines: a pseudo-terminal has none (ENOTTY), which is no failure.
    int dtr = TIOCM_DTR, rts = TIOCM_RTS;
    ioctl(fd_, DcbRaisesDtr(dcb) ? TIOCMBIS : TIOCMBIC, &dtr);
    if (!(state.cflag & CRTSCTS))
        ioctl(fd_, DcbRaisesRts(dcb) ? TIOCMBIS : TIOCMBIC, &rts);
    dcb_ = dcb;
    dcb_.DCBlength = sizeof(DCB);
    return ERROR_SUCCESS;
}

DWORD CommPort::GetTimeouts(COMMTIMEOUTS *timeouts)
{
    std::lock_guard<std::mutex> lock(mu_);
    if (DWORD refusal = RefusalIfClosedOrNotTerminalLocked())
        return refusal;
    *timeouts = timeouts_;
    return ERROR_SUCCESS;
}

DWORD CommPort::SetTimeouts(const COMMTIMEOUTS &timeouts)
{
    std::lock_guard<std::mutex> lock(mu_);
    if (DWORD refusal = RefusalIfClosedOrNotTerminalLocked())
        return refusal;
    timeouts_ = timeouts; // taken by the next read or write, as in Win32
    return ERROR_SUCCESS;
}
