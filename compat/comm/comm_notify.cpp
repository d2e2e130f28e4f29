#include "compat/comm/comm_notify.h"

#include <cstring>
#include <memory>

#include "compat/comm/comm.h"

HLOCAL NewPortBuffer(const void *bytes, size_t count)
{
    HLOCAL buffer = LocalAlloc(LMEM_ZEROINIT, count + 1);
    if (buffer && count > 0)
        std::memcpy(buffer, bytes, count);
    return buffer;
}

void TComm::NotifyWndProc(TMessage &Message)
{
    switch (Message.Msg) {
    case WM_PORT_DATA: {
        // Freed when the handler returns, and also when it raises: the
        // exception goes on to the message loop, the buffer goes back.
        std::unique_ptr<void, HLOCAL (*)(HLOCAL)> buffer(reinterpret_cast<void *>(Message.LParam), &LocalFree);
        if (OnReceiveData)
            OnReceiveData(this, buffer.get(), static_cast<uint16_t>(Message.WParam & 0xFFFF));
        break;
    }
    case WM_PORT_ERROR:
        if (OnReceiveError)
            OnReceiveError(this, static_cast<uint32_t>(Message.LParam));
        break;
    case WM_PORT_HANGUP:
        FHangupError = static_cast<DWORD>(Message.WParam);
        if (OnRequestHangup)
            OnRequestHangup(this);
        break;
    case WM_PORT_MODEM:
        if (OnModemStateChange)
            OnModemStateChange(this, static_cast<uint32_t>(Message.LParam));
        break;
    case WM_PORT_SENDIDLE:
        FWriteRequestsWritten = static_cast<uint64_t>(Message.WParam);
        if (OnSendDataEmpty)
            OnSendDataEmpty(this);
        break;
    default:
        Message.Result = DefWindowProcA(FNotifyWindow, Message.Msg, Message.WParam, Message.LParam);
        break;
    }
}
