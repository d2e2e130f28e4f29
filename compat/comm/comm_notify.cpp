#include "compat/comm/comm_notify.h"

#include <cstring>
#include <memory>

#include "compat/comm/comm.h"

namespace {

// Where the arrivals' count stands: past the zero byte, aligned for them.
size_t ArrivalsAt(size_t count)
{
    constexpr size_t align = alignof(ReadArrival);
    return (count + 1 + align - 1) / align * align;
}

} // namespace

HLOCAL NewPortBuffer(const void *bytes, size_t count, const ReadArrival *arrivals, DWORD arrivalCount)
{
    const size_t at = ArrivalsAt(count);
    HLOCAL buffer = LocalAlloc(LMEM_ZEROINIT, at + sizeof(ReadArrival) * (1 + size_t(arrivalCount)));
    if (!buffer)
        return nullptr;
    auto *base = static_cast<char *>(buffer);
    if (count > 0)
        std::memcpy(base, bytes, count);
    // The first slot holds the count, the pieces follow.
    auto *slots = reinterpret_cast<ReadArrival *>(base + at);
    slots[0].count = arrivalCount;
    if (arrivalCount > 0)
        std::memcpy(slots + 1, arrivals, sizeof(ReadArrival) * arrivalCount);
    return buffer;
}

const ReadArrival *PortBufferArrivals(const void *buffer, size_t count, DWORD *arrivalCount)
{
    const auto *slots = reinterpret_cast<const ReadArrival *>(static_cast<const char *>(buffer) + ArrivalsAt(count));
    *arrivalCount = slots[0].count;
    return slots + 1;
}

void TComm::NotifyWndProc(TMessage &Message)
{
    switch (Message.Msg) {
    case WM_PORT_DATA: {
        // Freed when the handler returns, and also when it raises: the
        // exception goes on to the message loop, the buffer goes back.
        std::unique_ptr<void, HLOCAL (*)(HLOCAL)> buffer(reinterpret_cast<void *>(Message.LParam), &LocalFree);
        const uint16_t count = static_cast<uint16_t>(Message.WParam & 0xFFFF);
        if (OnReceiveData && buffer) {
            FReceivedArrivals = PortBufferArrivals(buffer.get(), count, &FReceivedArrivalCount);
            struct Forget {
                TComm *comm;
                ~Forget() { comm->FReceivedArrivals = nullptr, comm->FReceivedArrivalCount = 0; }
            } forget{this};
            OnReceiveData(this, buffer.get(), count);
        } else if (OnReceiveData) {
            OnReceiveData(this, buffer.get(), count);
        }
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
