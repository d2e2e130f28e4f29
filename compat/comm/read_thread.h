// The background reader of one open serial port.
//
// From its start until CloseEvent is set it keeps one overlapped read of up
// to 1024 bytes and one overlapped wait for line events outstanding on the
// port, and turns every completion into a notice posted to NotifyWindow:
// bytes become WM_PORT_DATA, line errors WM_PORT_ERROR, CTS, DSR, carrier
// and ring events WM_PORT_MODEM.  A failure ends the thread, with WM_PORT_HANGUP
// unless the port handle was invalid or CloseEvent was set.
#pragma once

#include "compat/comm/port_thread.h"

class TReadThread : public TPortThread {
public:
    explicit TReadThread(bool createSuspended) : TPortThread(createSuspended) {}

    static constexpr DWORD kReadSize = 1024;
    static constexpr DWORD kLineEventMask = EV_CTS | EV_DSR | EV_RLSD | EV_ERR | EV_RING; // 0x1B8

protected:
    void Execute() override;

private:
    // Each returns true to go on and false when the thread is to end, with
    // any notice that was due already posted.
    bool StartReads();
    bool FinishRead();
    bool DeliverData(const BYTE *bytes, DWORD count);
    bool StartEventWait();
    bool HandleCommEvent(bool fetch);

    void ServeCompletions();
    bool EndAfterFailure(DWORD error);
    void CancelOutstanding();

    // State of one run of Execute.  Kept in the object rather than on the
    // stack so that the records and the mask stay valid for as long as the
    // layer may complete into them.
    OVERLAPPED readRecord_{};
    OVERLAPPED waitRecord_{};
    BYTE readBuffer_[kReadSize]{};
    DWORD readCount_ = 0;
    ReadArrival arrivals_[kReadSize]{}; // when the bytes of the last read were taken
    DWORD eventMask_ = 0;
    bool readOutstanding_ = false;
    bool waitOutstanding_ = false;
};
