#include "compat/comm/write_thread.h"

#include "compat/comm/comm_notify.h"

namespace {
// PeekMessageA's window filter for the calling thread's own thread messages.
HWND const ThreadMessagesOnly = reinterpret_cast<HWND>(static_cast<intptr_t>(-1));
} // namespace

void TWriteThread::Execute()
{
    OVERLAPPED writeRecord{};
    writeOutstanding_ = false;
    HLOCAL heldBuffer = nullptr;

    // Created set; it is waited on only after a write has been started.
    writeRecord.hEvent = CreateEventA(nullptr, TRUE, TRUE, nullptr);
    if (!writeRecord.hEvent)
        PostHangup();
    else
        heldBuffer = ServeRequests(writeRecord);

    PurgeComm(ComHandle, PURGE_TXABORT | PURGE_TXCLEAR);
    // A write left outstanding by a set CloseEvent or a failed wait still
    // reads from its buffer: make sure it is over before the buffer goes.
    if (writeOutstanding_) {
        CancelIo(ComHandle);
        DWORD written = 0;
        GetOverlappedResult(ComHandle, &writeRecord, &written, TRUE);
        writeOutstanding_ = false;
    }
    if (heldBuffer)
        LocalFree(heldBuffer);
    // A send from here on fails and keeps its buffer; one that came before is
    // still queued and freed here.
    CloseThreadMessages();
    ReleaseQueuedRequests();
    if (writeRecord.hEvent)
        CloseHandle(writeRecord.hEvent);
}

// Serves the queue until the thread is to end.  Returns the buffer of a
// request that was taken but not written whole, which the caller frees once
// the port is done with it.
HLOCAL TWriteThread::ServeRequests(OVERLAPPED &writeRecord)
{
    NoticeDue = true;
    MSG msg{};
    for (;;) {
        if (!PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (NoticeDue && !PostMessageA(NotifyWindow, WM_PORT_SENDIDLE, writtenRequests_, 0)) {
                PostHangup();
                return nullptr;
            }
            NoticeDue = false;
            const DWORD woken = MsgWaitForMultipleObjects(1, &CloseEvent, FALSE, INFINITE, QS_ALLINPUT);
            if (woken == WAIT_OBJECT_0)
                return nullptr;
            if (woken != WAIT_OBJECT_0 + 1) {
                PostHangup();
                return nullptr;
            }
            continue;
        }

        const bool isRequest = msg.hwnd == nullptr && msg.message == WM_PORT_WRITE;
        auto *const buffer = isRequest ? reinterpret_cast<HLOCAL>(msg.lParam) : nullptr;

        // Stopping wins over the message just taken, which is not served.
        if (WaitForSingleObject(CloseEvent, 0) != WAIT_TIMEOUT)
            return buffer;
        if (msg.hwnd != nullptr) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
            continue;
        }
        if (!isRequest)
            continue; // another thread message: dropped, NoticeDue unchanged

        if (!WriteRequest(writeRecord, buffer, static_cast<DWORD>(msg.wParam)))
            return buffer;
        NoticeDue = true;
        ++writtenRequests_;
        LocalFree(buffer);
    }
}

bool TWriteThread::WriteRequest(OVERLAPPED &record, const void *buffer, DWORD count)
{
    const HANDLE waitList[2] = {CloseEvent, record.hEvent};
    DWORD written = 0;

    if (!WriteFile(ComHandle, buffer, count, &written, &record)) {
        const DWORD error = GetLastError();
        if (error == ERROR_INVALID_HANDLE)
            return false;
        if (error != ERROR_IO_PENDING) {
            PostHangup(error);
            return false;
        }
        writeOutstanding_ = true;
        switch (WaitForMultipleObjects(2, waitList, FALSE, INFINITE)) {
        case WAIT_OBJECT_0:
            return false; // the end purge aborts the write
        case WAIT_OBJECT_0 + 1:
            writeOutstanding_ = false;
            SetLastError(0);
            if (!GetOverlappedResult(ComHandle, &record, &written, TRUE)) {
                const DWORD error = GetLastError();
                if (error != ERROR_INVALID_HANDLE)
                    PostHangup(error);
                return false;
            }
            break;
        default:
            PostHangup();
            return false;
        }
    }

    // The rest of a short write is never written.
    if (written != count) {
        PostHangup();
        return false;
    }
    return true;
}

// Requests still queued when the writer ends are never written; their
// buffers are ours, so free them.
void TWriteThread::ReleaseQueuedRequests()
{
    MSG msg{};
    while (PeekMessageA(&msg, ThreadMessagesOnly, WM_PORT_WRITE, WM_PORT_WRITE, PM_REMOVE))
        LocalFree(reinterpret_cast<HLOCAL>(msg.lParam));
}
