// The overlapped operations: a read, a write and a line-event wait may each be
// outstanding once per port.  Each starts on the caller's record (OVERLAPPED),
// completes there with its status and byte count, and sets the record's event.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "compat/serialport/comm_port.h"
#include "compat/serialport/port_errors.h"

namespace {

constexpr uintptr_t kStatusPending = 0x103;

// The ports on which a thread has started operations, so that its
// outstanding ones are dropped when it ends (Win32 cancels a thread's I/O
// when the thread exits).
struct ThreadIo {
    std::vector<std::weak_ptr<CommPort>> ports;
    ~ThreadIo()
    {
        const std::thread::id self = std::this_thread::get_id();
        for (auto &weak : ports)
            if (auto port = weak.lock())
                port->ForgetThread(self);
    }
    void Note(const std::shared_ptr<CommPort> &port)
    {
        ports.erase(std::remove_if(ports.begin(), ports.end(), [](auto &w) { return w.expired(); }), ports.end());
        for (auto &weak : ports)
            if (weak.lock() == port)
                return;
        ports.push_back(port);
    }
};
thread_local ThreadIo threadIo;

} // namespace

void CommPort::BeginLocked(Operation &op, OVERLAPPED *ov)
{
    op.ov = ov;
    op.owner = std::this_thread::get_id();
    op.started = Clock::now();
    ov->Internal = kStatusPending;
    ov->InternalHigh = 0;
    observer_.Started(*ov);
    threadIo.Note(shared_from_this());
}

void CommPort::CompleteLocked(Operation &op, DWORD status, DWORD bytes)
{
    op.ov->Internal = status;
    op.ov->InternalHigh = bytes;
    observer_.Completed(*op.ov);
    completed_.notify_all();
}

void CommPort::AbortLocked(Operations which)
{
    if (Has(which, Operations::Read) && read_)
        FinishLocked(read_, ERROR_OPERATION_ABORTED, read_->done);
    if (Has(which, Operations::Write) && write_)
        FinishLocked(write_, ERROR_OPERATION_ABORTED, write_->done);
    if (Has(which, Operations::Wait) && wait_)
        FinishLocked(wait_, ERROR_OPERATION_ABORTED, 0);
}

CommPort::Operations CommPort::OwnedByLocked(std::thread::id owner) const
{
    Operations owned = Operations::None;
    if (read_ && read_->owner == owner)
        owned = owned | Operations::Read;
    if (write_ && write_->owner == owner)
        owned = owned | Operations::Write;
    if (wait_ && wait_->owner == owner)
        owned = owned | Operations::Wait;
    return owned;
}

bool CommPort::IsPendingLocked(const OVERLAPPED *ov) const
{
    return (read_ && read_->ov == ov) || (write_ && write_->ov == ov) || (wait_ && wait_->ov == ov);
}

DWORD CommPort::StartRead(void *buffer, DWORD count, DWORD *transferred, OVERLAPPED *ov)
{
    std::lock_guard<std::mutex> lock(mu_);
    if (DWORD refusal = RefusalIfClosedOrGoneLocked())
        return refusal;
    if (read_)
        return ERROR_INVALID_PARAMETER; // one read at a time per port
    PendingRead op;
    BeginLocked(op, ov);
    readArrivals_.clear();
    if (arrivalsFor_ == ov)
        arrivalsFor_ = nullptr;
    op.buffer = static_cast<uint8_t *>(buffer);
    op.count = count;
    op.rule = ReadRuleFor(timeouts_, count);
    read_ = op;
    const Clock::time_point now = Clock::now();
    if (count > 0)
        ReadAvailableLocked(now);
    if (!read_) { // the device went away: the record holds the outcome
        *transferred = static_cast<DWORD>(ov->InternalHigh);
        return static_cast<DWORD>(ov->Internal);
    }
    if (read_->done == count || ReadShouldEndLocked(now) || regular_) {
        *transferred = read_->done;
        FinishLocked(read_, ERROR_SUCCESS, read_->done);
        return ERROR_SUCCESS;
    }
    EnsureThreadLocked();
    WakeThread();
    return ERROR_IO_PENDING;
}

DWORD CommPort::StartWrite(const void *buffer, DWORD count, DWORD *transferred, OVERLAPPED *ov)
{
    std::lock_guard<std::mutex> lock(mu_);
    if (DWORD refusal = RefusalIfClosedOrGoneLocked())
        return refusal;
    if (write_)
        return ERROR_INVALID_PARAMETER; // one write at a time per port
    PendingWrite op;
    BeginLocked(op, ov);
    op.buffer = static_cast<const uint8_t *>(buffer);
    op.count = count;
    op.rule = WriteRuleFor(timeouts_, count);
    write_ = op;
    WriteAvailableLocked();
    if (!write_) { // completed at once, or failed: the record holds the outcome
        *transferred = static_cast<DWORD>(ov->InternalHigh);
        return static_cast<DWORD>(ov->Internal);
    }
    EnsureThreadLocked();
    WakeThread();
    return ERROR_IO_PENDING;
}

DWORD CommPort::StartWaitEvent(DWORD *mask, OVERLAPPED *ov)
{
    std::lock_guard<std::mutex> lock(mu_);
    if (DWORD refusal = RefusalIfClosedNotTerminalOrGoneLocked())
        return refusal;
    if (wait_ || mask_ == 0)
        return ERROR_INVALID_PARAMETER;
    PendingWait op;
    BeginLocked(op, ov);
    op.mask = mask;
    wait_ = op;
    UpdateLineEventsLocked();
    ServeWaitLocked();
    if (!wait_)
        return ERROR_SUCCESS;
    // Outstanding; the I/O thread watches the counters (where the device has
    // them) and the descriptor for the device going away.
    EnsureThreadLocked();
    WakeThread();
    return ERROR_IO_PENDING;
}

DWORD CommPort::Result(OVERLAPPED *ov, DWORD *transferred, bool wait)
{
    std::unique_lock<std::mutex> lock(mu_);
    if (IsPendingLocked(ov)) {
        if (!wait)
            return ERROR_IO_INCOMPLETE;
        completed_.wait(lock, [&] { return !IsPendingLocked(ov); });
    }
    if (transferred)
        *transferred = static_cast<DWORD>(ov->InternalHigh);
    return static_cast<DWORD>(ov->Internal);
}

void CommPort::CancelCallerIo()
{
    std::lock_guard<std::mutex> lock(mu_);
    AbortLocked(OwnedByLocked(std::this_thread::get_id()));
}

void CommPort::ForgetThread(std::thread::id owner)
{
    std::lock_guard<std::mutex> lock(mu_);
    const Operations owned = OwnedByLocked(owner);
    if (Has(owned, Operations::Read))
        read_.reset();
    if (Has(owned, Operations::Write))
        write_.reset();
    if (Has(owned, Operations::Wait))
        wait_.reset();
    completed_.notify_all();
}

// ---- Serving outstanding operations ----

void CommPort::ReadAvailableLocked(Clock::time_point now)
{
    const bool dropZeros = dcb_.Flags & DCB_fNull;
    while (read_ && read_->done < read_->count) {
        uint8_t *at = read_->buffer + read_->done;
        const ssize_t n = ::read(fd_, at, read_->count - read_->done);
        if (n > 0) {
            uint8_t *end = dropZeros ? std::remove(at, at + n, uint8_t{0}) : at + n;
            if (end != at) {
                const DWORD taken = static_cast<DWORD>(end - at);
                read_->done += taken;
                read_->lastByte = now;
                const int64_t ms =
                    std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
                // Pieces taken within one millisecond are one piece.
                if (!readArrivals_.empty() && readArrivals_.back().steadyMs == ms)
                    readArrivals_.back().count += taken;
                else
                    readArrivals_.push_back({taken, ms});
            }
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN)
            return;
        if (n == 0 && regular_)
            return; // end of an ordinary file: the read ends with what it has
        // A terminal reads 0 only once its far end has gone (a pseudo-
        // terminal whose master closed, an unplugged adapter), and keeps
        // doing so: report that as a failure, never as an empty read.
        MarkGoneLocked(n == 0 ? ERROR_DEVICE_NOT_CONNECTED : ErrorFromErrno(errno));
        return;
    }
}

void CommPort::KeepArrivalsLocked(const PendingRead &read)
{
    lastArrivals_.swap(readArrivals_);
    readArrivals_.clear();
    arrivalsFor_ = read.ov;
}

DWORD CommPort::ReadArrivals(const OVERLAPPED *ov, ReadArrival *arrivals, DWORD capacity, DWORD *count)
{
    std::lock_guard<std::mutex> lock(mu_);
    if (!ov || ov != arrivalsFor_ || (capacity == 0 && !lastArrivals_.empty()))
        return ERROR_INVALID_PARAMETER;
    const std::size_t n = std::min<std::size_t>(capacity, lastArrivals_.size());
    std::copy_n(lastArrivals_.begin(), n, arrivals);
    // More pieces than room: the last one given stands for the rest.
    for (std::size_t i = n; i < lastArrivals_.size(); ++i)
        arrivals[n - 1].count += lastArrivals_[i].count;
    *count = static_cast<DWORD>(n);
    return ERROR_SUCCESS;
}

bool CommPort::ReadShouldEndLocked(Clock::time_point now) const
{
    const PendingRead &r = *read_;
    if (r.done == r.count || r.rule.takeWhatIsThere)
        return true;
    if (r.rule.endOnFirstBytes && r.done > 0)
        return true;
    if (r.rule.hasTotal && now - r.started >= std::chrono::milliseconds(r.rule.totalMs))
        return true;
    return r.rule.intervalMs != 0 && r.done > 0 && now - r.lastByte > std::chrono::milliseconds(r.rule.intervalMs);
}

void CommPort::WriteAvailableLocked()
{
    while (write_ && write_->done < write_->count) {
        const ssize_t n = ::write(fd_, write_->buffer + write_->done, write_->count - write_->done);
        if (n > 0) {
            write_->done += static_cast<DWORD>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN)
            return;
        const DWORD error = ErrorFromErrno(n < 0 ? errno : EIO);
        if (error == ERROR_DEVICE_NOT_CONNECTED) {
            MarkGoneLocked(error);
        } else {
            FinishLocked(write_, error, write_->done);
        }
        return;
    }
    if (write_)
        FinishLocked(write_, ERROR_SUCCESS, write_->done);
}

void CommPort::MarkGoneLocked(DWORD error)
{
    goneError_ = error;
    // Bytes a read already holds are delivered; the next read fails.
    if (read_ && read_->done > 0)
        FinishLocked(read_, ERROR_SUCCESS, read_->done);
    if (read_)
        FinishLocked(read_, error, 0);
    if (write_)
        FinishLocked(write_, error, write_->done);
    if (wait_)
        FinishLocked(wait_, error, 0);
}

void CommPort::ExpireLocked(Clock::time_point now)
{
    if (read_ && ReadShouldEndLocked(now))
        FinishLocked(read_, ERROR_SUCCESS, read_->done);
    // A write cut short by its time-out still succeeds, with fewer bytes.
    if (write_ && write_->rule.hasTotal && now - write_->started >= std::chrono::milliseconds(write_->rule.totalMs))
        FinishLocked(write_, ERROR_SUCCESS, write_->done);
}
