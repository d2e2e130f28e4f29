#include "compat/comm/read_thread.h"

#include "compat/comm/comm_notify.h"

void TReadThread::Execute()
{
    readRecord_ = OVERLAPPED{};
    waitRecord_ = OVERLAPPED{};
    readOutstanding_ = waitOutstanding_ = false;

    // Both events start set; every operation started on a record resets its
    // event, and its completion sets it again.
    readRecord_.hEvent = CreateEventA(nullptr, TRUE, TRUE, nullptr);
    if (readRecord_.hEvent)
        waitRecord_.hEvent = CreateEventA(nullptr, TRUE, TRUE, nullptr);

    if (!readRecord_.hEvent || !waitRecord_.hEvent)
        PostHangup();
    else if (!SetCommMask(ComHandle, kLineEventMask))
        PostHangup();
    else if (StartEventWait() && StartReads())
        ServeCompletions();

    PurgeComm(ComHandle, PURGE_RXABORT | PURGE_RXCLEAR);
    CancelOutstanding();
    if (waitRecord_.hEvent)
        CloseHandle(waitRecord_.hEvent);
    if (readRecord_.hEvent)
        CloseHandle(readRecord_.hEvent);
    readRecord_.hEvent = waitRecord_.hEvent = nullptr;
}

// Sleeps until CloseEvent is set or an outstanding operation completes.  The
// wait reports the lowest set index, so a set CloseEvent wins over anything
// that completed, and a line event is served before a read.
void TReadThread::ServeCompletions()
{
    const HANDLE waitList[3] = {CloseEvent, waitRecord_.hEvent, readRecord_.hEvent};
    for (;;) {
        switch (WaitForMultipleObjects(3, waitList, FALSE, INFINITE)) {
        case WAIT_OBJECT_0:
            return;
        case WAIT_OBJECT_0 + 1:
            if (!HandleCommEvent(true) || !StartEventWait())
                return;
            break;
        case WAIT_OBJECT_0 + 2:
            if (!FinishRead() || !StartReads())
                return;
            break;
        default:
            PostHangup();
            return;
        }
    }
}

// Keeps one read outstanding; reads that complete at once are delivered here.
bool TReadThread::StartReads()
{
    for (;;) {
        if (WaitForSingleObject(CloseEvent, 0) != WAIT_TIMEOUT)
            return false;
        if (!ReadFile(ComHandle, readBuffer_, kReadSize, &readCount_, &readRecord_)) {
            const DWORD error = GetLastError();
            if (error == ERROR_IO_PENDING) {
                readOutstanding_ = true;
                return true;
            }
            return EndAfterFailure(error);
        }
        if (!DeliverData(readBuffer_, readCount_))
            return false;
    }
}

bool TReadThread::FinishRead()
{
    if (!GetOverlappedResult(ComHandle, &readRecord_, &readCount_, FALSE)) {
        const DWORD error = GetLastError();
        if (error != ERROR_IO_INCOMPLETE)
            readOutstanding_ = false;
        return EndAfterFailure(error);
    }
    readOutstanding_ = false;
    return DeliverData(readBuffer_, readCount_);
}

// An empty read ends the reader without a notice.
bool TReadThread::DeliverData(const BYTE *bytes, DWORD count)
{
    if (count == 0)
        return false;
    // When its pieces were taken travels with the bytes; a driver that cannot
    // tell gives none, and the window takes the time it gets them.
    DWORD arrivals = 0;
    if (!GetReadArrivals(ComHandle, &readRecord_, arrivals_, kReadSize, &arrivals))
        arrivals = 0;
    HLOCAL buffer = NewPortBuffer(bytes, count, arrivals_, arrivals); // count + 1 bytes, the last one 0
    if (!buffer) {
        PostHangup();
        return false;
    }
    if (!PostMessageA(NotifyWindow, WM_PORT_DATA, count, reinterpret_cast<LPARAM>(buffer))) {
        // Nobody received it, so it is still ours.
        LocalFree(buffer);
        PostHangup();
        return false;
    }
    return true;
}

// Keeps one line-event wait outstanding; waits that complete at once are
// handled here.
bool TReadThread::StartEventWait()
{
    for (;;) {
        if (WaitForSingleObject(CloseEvent, 0) != WAIT_TIMEOUT)
            return false;
        if (!WaitCommEvent(ComHandle, &eventMask_, &waitRecord_)) {
            const DWORD error = GetLastError();
            if (error == ERROR_IO_PENDING) {
                waitOutstanding_ = true;
                return true;
            }
            return EndAfterFailure(error);
        }
        if (!HandleCommEvent(false))
            return false;
    }
}

// One line event gives at most one WM_PORT_ERROR followed by at most one
// WM_PORT_MODEM; an event with none of the five bits asks for a hang-up.
bool TReadThread::HandleCommEvent(bool fetch)
{
    bool result = false;
    if (fetch) {
        DWORD scratch = 0;
        if (!GetOverlappedResult(ComHandle, &waitRecord_, &scratch, FALSE)) {
            const DWORD error = GetLastError();
            if (error != ERROR_IO_INCOMPLETE)
                waitOutstanding_ = false;
            return EndAfterFailure(error);
        }
        waitOutstanding_ = false;
    }
    const DWORD mask = eventMask_;

    if (mask & EV_ERR) {
        DWORD errors = 0;
        if (!ClearCommError(ComHandle, &errors, nullptr))
            return EndAfterFailure(GetLastError());
        if (!PostMessageA(NotifyWindow, WM_PORT_ERROR, 0, static_cast<LPARAM>(errors))) {
            PostHangup();
            return false;
        }
        result = true;
    }

    DWORD modem = 0;
    if (mask & EV_CTS)
        modem |= MODEM_CTS;
    if (mask & EV_DSR)
        modem |= MODEM_DSR;
    if (mask & EV_RLSD)
        modem |= MODEM_RLSD;
    if (mask & EV_RING)
        modem |= MODEM_RING;
    if (modem != 0) {
        if (!PostMessageA(NotifyWindow, WM_PORT_MODEM, 0, static_cast<LPARAM>(modem))) {
            PostHangup();
            return false;
        }
        result = true;
    }

    if (!result)
        PostHangup();
    return result;
}

// A failed port call ends the reader: silently when the handle is no longer
// valid, with a hang-up request otherwise.
bool TReadThread::EndAfterFailure(DWORD error)
{
    if (error != ERROR_INVALID_HANDLE)
        PostHangup(error);
    return false;
}

// The end purge aborts only the read.  Whatever is still outstanding (the
// line-event wait, always) is cancelled and waited for here, so that nothing
// completes into the records or the mask once Execute has returned.
void TReadThread::CancelOutstanding()
{
    if (!readOutstanding_ && !waitOutstanding_)
        return;
    CancelIo(ComHandle);
    DWORD scratch = 0;
    if (readOutstanding_)
        GetOverlappedResult(ComHandle, &readRecord_, &scratch, TRUE);
    if (waitOutstanding_)
        GetOverlappedResult(ComHandle, &waitRecord_, &scratch, TRUE);
    readOutstanding_ = waitOutstanding_ = false;
}
