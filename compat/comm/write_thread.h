// The background writer of one open serial port.
//
// Takes the write requests that the component posts to this thread's own
// message queue (WM_PORT_WRITE: wParam the byte count, lParam a buffer that
// becomes the writer's) and writes them one at a time, in posting order, each
// with one overlapped write.  WM_PORT_SENDIDLE goes to NotifyWindow when the
// queue is first found empty after the start and after each run of completed
// writes, with the number of requests written so far in wParam (so that a
// sender can tell whether its last request was among them).  A failed or
// short write ends the thread, with WM_PORT_HANGUP unless
// the port handle was invalid; a set CloseEvent ends it without a notice.
#pragma once

#include "compat/comm/port_thread.h"

class TWriteThread : public TPortThread {
public:
    explicit TWriteThread(bool createSuspended) : TPortThread(createSuspended) {}

protected:
    void Execute() override;

private:
    // True when the whole count was written; false when the thread is to end,
    // with any notice that was due already posted.
    bool WriteRequest(OVERLAPPED &record, const void *buffer, DWORD count);

    HLOCAL ServeRequests(OVERLAPPED &writeRecord);
    void ReleaseQueuedRequests();

    // A WM_PORT_SENDIDLE is due the next time the queue is found empty.
    bool NoticeDue = true;
    // Requests written whole since the thread started.
    WPARAM writtenRequests_ = 0;
    // A write was started and its completion has not been seen yet.
    bool writeOutstanding_ = false;
};
