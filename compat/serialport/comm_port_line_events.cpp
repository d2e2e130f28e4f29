// Line events and line errors from the driver's counters (TIOCGICOUNT), and
// the modem lines' state (TIOCMGET).  A device without counters or modem lines
// (a pseudo-terminal) reports none of them.
#include <linux/serial.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cerrno>

#include "compat/serialport/comm_port.h"
#include "compat/serialport/port_errors.h"

DWORD CommPort::SetMask(DWORD mask)
{
    std::lock_guard<std::mutex> lock(mu_);
    if (DWORD refusal = RefusalIfClosedNotTerminalOrGoneLocked())
        return refusal;
    UpdateLineEventsLocked();
    mask_ = mask;
    events_ = 0;
    // A changed mask ends an outstanding wait with no events.
    if (wait_) {
        *wait_->mask = 0;
        FinishLocked(wait_, ERROR_SUCCESS, 0);
    }
    return ERROR_SUCCESS;
}

DWORD CommPort::ClearError(DWORD *errors, COMSTAT *stat)
{
    std::lock_guard<std::mutex> lock(mu_);
    if (DWORD refusal = RefusalIfClosedNotTerminalOrGoneLocked())
        return refusal;
    UpdateLineEventsLocked();
    if (errors)
        *errors = errors_;
    errors_ = 0;
    if (stat) {
        int in = 0, out = 0;
        ioctl(fd_, FIONREAD, &in);
        ioctl(fd_, TIOCOUTQ, &out);
        stat->Flags = 0;
        stat->cbInQue = static_cast<DWORD>(std::max(in, 0));
        stat->cbOutQue = static_cast<DWORD>(std::max(out, 0));
    }
    return ERROR_SUCCESS;
}

DWORD CommPort::GetModemStatus(DWORD *status)
{
    std::lock_guard<std::mutex> lock(mu_);
    if (DWORD e = RefusalIfClosedNotTerminalOrGoneLocked())
        return e;
    int lines = 0;
    if (ioctl(fd_, TIOCMGET, &lines) != 0)
        return ErrorFromErrno(errno);
    *status = ((lines & TIOCM_CTS) ? MS_CTS_ON : 0) | ((lines & TIOCM_DSR) ? MS_DSR_ON : 0) |
              ((lines & TIOCM_RI) ? MS_RING_ON : 0) | ((lines & TIOCM_CD) ? MS_RLSD_ON : 0);
    return ERROR_SUCCESS;
}

bool CommPort::ReadCounts(LineCounts *counts) const
{
    serial_icounter_struct ic{};
    if (ioctl(fd_, TIOCGICOUNT, &ic) != 0)
        return false;
    counts->cts = ic.cts;
    counts->dsr = ic.dsr;
    counts->rng = ic.rng;
    counts->dcd = ic.dcd;
    counts->frame = ic.frame;
    counts->overrun = ic.overrun;
    counts->parity = ic.parity;
    counts->brk = ic.brk;
    counts->bufOverrun = ic.buf_overrun;
    return true;
}

// Turns what the driver counted since the last look into events and errors.
void CommPort::UpdateLineEventsLocked()
{
    LineCounts now;
    if (!counters_ || goneError_ || !ReadCounts(&now))
        return;
    const LineCounts &was = counts_;
    if (now.cts != was.cts)
        events_ |= EV_CTS;
    if (now.dsr != was.dsr)
        events_ |= EV_DSR;
    if (now.dcd != was.dcd)
        events_ |= EV_RLSD;
    if (now.rng != was.rng)
        events_ |= EV_RING;
    if (now.brk != was.brk)
        events_ |= EV_BREAK, errors_ |= CE_BREAK;
    if (now.frame != was.frame)
        events_ |= EV_ERR, errors_ |= CE_FRAME;
    if (now.overrun != was.overrun)
        events_ |= EV_ERR, errors_ |= CE_OVERRUN;
    if (now.parity != was.parity)
        events_ |= EV_ERR, errors_ |= CE_RXPARITY;
    if (now.bufOverrun != was.bufOverrun)
        errors_ |= CE_RXOVER;
    counts_ = now;
}

void CommPort::ServeWaitLocked()
{
    if (!wait_ || !(events_ & mask_))
        return;
    *wait_->mask = events_ & mask_;
    events_ = 0;
    FinishLocked(wait_, ERROR_SUCCESS, 0);
}
