/*
 * Runs Win32-style overlapped reads, writes and line-event waits over a non-blocking Linux
 * descriptor. A Start call stores its operation in one of three slots and tries it at once on the
 * caller's thread; what can't finish is left to an I/O thread that polls the descriptor, the
 * time-outs and the line counters. Completion writes the outcome to the caller's record, sets its
 * event, wakes threads blocked in Result, and is followed by emptying the slot. The slots are
 * guarded by mu_, which methods ending in Locked expect to be held.
 */
#include "platform/win32/comm_port.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/win32/comm_dcb.h"
#include "platform/win32/event_object.h"
#include "platform/win32/termios2.h"

namespace {

// Stands in a record's Internal from BeginLocked until CompleteLocked puts the final status there.
constexpr uintptr_t STATUS_PENDING = 0x103;
// While a line-event wait is outstanding on a device with counters, they are
// looked at this often (the driver offers no wake-up that poll() can combine).
constexpr std::chrono::milliseconds kLineEventPoll{20};

// Does not return ERROR_SUCCESS, even for an unknown errno, so callers can pass the result on as a
// failure without checking it.
DWORD ErrorFromErrno(int error)
{
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        return ERROR_FILE_NOT_FOUND;
    // A port in use elsewhere counts as access denied, as Win32 reports it; EBUSY is what open
    // gives for a terminal under TIOCEXCL.
    case EACCES:
    case EPERM:
    case EBUSY:
    case EWOULDBLOCK:
        return ERROR_ACCESS_DENIED;
    case EIO:
    case ENXIO:
    case ENODEV:
    case EPIPE:
        return ERROR_DEVICE_NOT_CONNECTED;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    default:
        return ERROR_GEN_FAILURE;
    }
}

// True when a UUCP lock file (/run/lock/LCK..ttyUSB0), as older serial
// programs leave, names a live process other than this one.
bool HeldByUucpLock(const std::string &path)
{
    char real[PATH_MAX];
    // Links are resolved first because the lock carries the device's own name: a link that leads
    // to /dev/ttyUSB0 must be looked up as LCK..ttyUSB0.
    if (!realpath(path.c_str(), real))
        return false;
    const char *base = std::strrchr(real, '/');
    base = base ? base + 1 : real;
    for (const char *dir : {"/run/lock", "/var/lock"}) {
        std::string lock = std::string(dir) + "/LCK.." + base;
        FILE *f = std::fopen(lock.c_str(), "r");
        if (!f)
            continue;
        long pid = 0;
        const bool read = std::fscanf(f, "%ld", &pid) == 1;
        std::fclose(f);
        // Signal 0 delivers nothing and just tests whether the process exists; EPERM means it
        // does, under another user. A lock left by a dead process is therefore ignored.
        if (read && pid > 0 && pid != getpid() && (kill(pid, 0) == 0 || errno == EPERM))
            return true;
    }
    return false;
}

// The ports on which a thread has started operations, so that its
// outstanding ones are dropped when it ends (Win32 cancels a thread's I/O
// when the thread exits).
struct ThreadIo {
    // Weak, so that having used a port does not keep it open for the life of the thread.
    std::vector<std::weak_ptr<CommPort>> ports;
    ~ThreadIo()
    {
        // The destructor of a thread_local object runs on the ending thread itself, so this is the
        // id stored as owner in its operations.
        const std::thread::id self = std::this_thread::get_id();
        for (auto &weak : ports)
            if (auto port = weak.lock())
                port->ForgetThread(self);
    }
    void Note(const std::shared_ptr<CommPort> &port)
    {
        // Dropping ports that are gone keeps the list from growing in a thread that opens and
        // closes many; the loop after it keeps a port from being listed twice.
        ports.erase(std::remove_if(ports.begin(), ports.end(), [](auto &w) { return w.expired(); }), ports.end());
        for (auto &weak : ports)
            if (weak.lock() == port)
                return;
        ports.push_back(port);
    }
};
thread_local ThreadIo threadIo;

} // namespace

// Returns null with *error set on failure, after closing the descriptor if it was opened. An
// ordinary file or a pipe can be opened too, but the serial calls on it then fail with
// ERROR_BAD_COMMAND.
std::shared_ptr<CommPort> CommPort::Open(const std::string &path, DWORD access, bool exclusive, DWORD *error)
{
    int mode = O_RDONLY;
    if ((access & GENERIC_READ) && (access & GENERIC_WRITE))
        mode = O_RDWR;
    else if (access & GENERIC_WRITE)
        mode = O_WRONLY;
    // O_NONBLOCK matters most: reads and writes run with mu_ held and rely on EAGAIN to stop. It
    // also keeps open from waiting for a carrier. O_NOCTTY keeps the port from becoming the
    // controlling terminal, and O_CLOEXEC keeps an executed child program from holding the
    // descriptor and its flock.
    const int fd = ::open(path.c_str(), mode | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *error = ErrorFromErrno(errno);
        return nullptr;
    }
    struct stat st;
    if (fstat(fd, &st) != 0) {
        *error = ErrorFromErrno(errno);
        ::close(fd);
        return nullptr;
    }
    const bool terminal = S_ISCHR(st.st_mode) && isatty(fd);
    if (exclusive) {
        // flock holds between processes and between two opens in this one,
        // for root too; it is also what tio, picocom and others take.
        if (flock(fd, LOCK_EX | LOCK_NB) != 0 || (terminal && HeldByUucpLock(path))) {
            *error = ERROR_ACCESS_DENIED;
            ::close(fd);
            return nullptr;
        }
        if (terminal)
            ioctl(fd, TIOCEXCL); // keeps out programs that take no lock (root excepted)
    }
    // From here the port owns fd, and its destructor closes it.
    std::shared_ptr<CommPort> port(new CommPort(fd, terminal, S_ISREG(st.st_mode)));
    if (terminal) {
        TerminalState state;
        // GetState then reports the line's present settings before SetState has been called.
        if (GetTerminalState(fd, &state))
            port->dcb_ = TerminalToDcb(state);
        LineCounts counts;
        // The first reading is the baseline, so errors counted before the open are not reported as
        // new. It fails on a device without counters, and counters_ then turns line events off.
        port->counters_ = port->ReadCounts(&counts);
        port->counts_ = counts;
    }
    *error = ERROR_SUCCESS;
    return port;
}

CommPort::CommPort(int fd, bool terminal, bool regular) : terminal_(terminal), regular_(regular), fd_(fd) {}

CommPort::~CommPort() { Shutdown(false); }

void CommPort::Close() { Shutdown(true); }

// Close completes outstanding operations as aborted; the destructor drops them without writing to
// their records. A second call returns at the closed_ check, so destruction after Close is
// harmless.
void CommPort::Shutdown(bool abortRecords)
{
    {
        std::lock_guard<std::mutex> lock(mu_);
        if (closed_)
            return;
        closed_ = true;
        if (abortRecords) {
            if (read_)
                CompleteLocked(*read_, ERROR_OPERATION_ABORTED, read_->done), read_.reset();
            if (write_)
                CompleteLocked(*write_, ERROR_OPERATION_ABORTED, write_->done), write_.reset();
            if (wait_)
                CompleteLocked(*wait_, ERROR_OPERATION_ABORTED, 0), wait_.reset();
        }
        read_.reset();
        write_.reset();
        wait_.reset();
        // Set under the lock, which is then released before the join: the I/O thread needs mu_ to
        // come back from poll and see the flag, so joining with it held would deadlock.
        stopping_ = true;
    }
    WakeThread();
    if (io_.joinable())
        io_.join();
    // The descriptors are closed after the thread has ended. Closed earlier, their numbers could
    // be reused while poll still watched them.
    std::lock_guard<std::mutex> lock(mu_);
    if (terminal_)
        ioctl(fd_, TIOCNXCL);
    ::close(fd_); // releases the flock too
    fd_ = -1;
    if (wake_ >= 0)
        ::close(wake_);
    wake_ = -1;
}

DWORD CommPort::FileType() const
{
    struct stat st;
    if (fstat(fd_, &st) != 0)
        return FILE_TYPE_UNKNOWN;
    if (S_ISCHR(st.st_mode))
        return FILE_TYPE_CHAR;
    if (S_ISREG(st.st_mode) || S_ISBLK(st.st_mode))
        return FILE_TYPE_DISK;
    if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode))
        return FILE_TYPE_PIPE;
    return FILE_TYPE_UNKNOWN;
}

// The code an operation on this port fails with before it starts.
DWORD CommPort::TerminalLocked() const
{
    if (closed_)
        return ERROR_INVALID_HANDLE;
    if (!terminal_)
        return ERROR_BAD_COMMAND;
    return ERROR_SUCCESS;
}

// Adds the lost device to the checks. GetState, the time-out calls and Purge use TerminalLocked
// instead, so they still work after the device has gone.
DWORD CommPort::UsableLocked() const
{
    if (DWORD e = TerminalLocked())
        return e;
    return goneError_;
}

DWORD CommPort::Setup()
{
    std::lock_guard<std::mutex> lock(mu_);
    if (DWORD e = UsableLocked())
        return e;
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

DWORD CommPort::Purge(DWORD flags)
{
    // Unknown bits are refused before anything is aborted or cleared.
    if (flags & ~(PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR))
        return ERROR_INVALID_PARAMETER;
    std::lock_guard<std::mutex> lock(mu_);
    if (DWORD e = TerminalLocked())
        return e;
    // Aborting and clearing are separate: the abort flags end the operation, with the bytes moved
    // so far in its record, and the clear flags discard what the driver has queued.
    if ((flags & PURGE_RXABORT) && read_)
        CompleteLocked(*read_, ERROR_OPERATION_ABORTED, read_->done), read_.reset();
    if ((flags & PURGE_TXABORT) && write_)
        CompleteLocked(*write_, ERROR_OPERATION_ABORTED, write_->done), write_.reset();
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
    if (DWORD e = TerminalLocked())
        return e;
    *dcb = dcb_;
    return ERROR_SUCCESS;
}

DWORD CommPort::SetState(const DCB &dcb)
{
    std::lock_guard<std::mutex> lock(mu_);
    if (DWORD e = UsableLocked())
        return e;
    // Starts from the terminal's present settings and lets DcbToTerminal change them, rather than
    // building a state from nothing.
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
    // With CRTSCTS the driver works RTS itself as flow control, so it must not be set by hand.
    if (!(state.cflag & CRTSCTS))
        ioctl(fd_, DcbRaisesRts(dcb) ? TIOCMBIS : TIOCMBIC, &rts);
    // Stored after the terminal has accepted the settings, so a refused DCB leaves the previous
    // one for GetState. The length is filled in whatever the caller had there.
    dcb_ = dcb;
    dcb_.DCBlength = sizeof(DCB);
    return ERROR_SUCCESS;
}

DWORD CommPort::GetTimeouts(COMMTIMEOUTS *timeouts)
{
    std::lock_guard<std::mutex> lock(mu_);
    if (DWORD e = TerminalLocked())
        return e;
    *timeouts = timeouts_;
    return ERROR_SUCCESS;
}

DWORD CommPort::SetTimeouts(const COMMTIMEOUTS &timeouts)
{
    std::lock_guard<std::mutex> lock(mu_);
    if (DWORD e = TerminalLocked())
        return e;
    timeouts_ = timeouts; // taken by the next read or write, as in Win32
    return ERROR_SUCCESS;
}

DWORD CommPort::SetMask(DWORD mask)
{
    std::lock_guard<std::mutex> lock(mu_);
    if (DWORD e = UsableLocked())
        return e;
    // Moves the counter baseline up to now before events_ is cleared. Otherwise a change from
    // before this call would show up later as an event under the new mask. Errors found on the way
    // stay in errors_ for ClearError.
    UpdateLineEventsLocked();
    mask_ = mask;
    events_ = 0;
    // A changed mask ends an outstanding wait with no events.
    if (wait_) {
        *wait_->mask = 0;
        CompleteLocked(*wait_, ERROR_SUCCESS, 0);
        wait_.reset();
    }
    return ERROR_SUCCESS;
}

DWORD CommPort::ClearError(DWORD *errors, COMSTAT *stat)
{
    std::lock_guard<std::mutex> lock(mu_);
    if (DWORD e = UsableLocked())
        return e;
    // Looks at the counters first, so that errors are found even when no wait is outstanding and
    // the I/O thread is not watching them.
    UpdateLineEventsLocked();
    if (errors)
        *errors = errors_;
    // Reading clears the errors, and so does a call with a null errors pointer.
    errors_ = 0;
    if (stat) {
        // Starting at 0 makes a failed ioctl read as an empty queue.
        int in = 0, out = 0;
        ioctl(fd_, FIONREAD, &in);
        ioctl(fd_, TIOCOUTQ, &out);
        stat->Flags = 0;
        stat->cbInQue = static_cast<DWORD>(std::max(in, 0));
        stat->cbOutQue = static_cast<DWORD>(std::max(out, 0));
    }
    return ERROR_SUCCESS;
}

// ---- Operations ----

void CommPort::BeginLocked(Operation &op, OVERLAPPED *ov)
{
    op.ov = ov;
    op.owner = std::this_thread::get_id();
    op.started = Clock::now();
    // The record is marked pending and its event reset before the first attempt at I/O, so a
    // signal left from an earlier operation can't pass for this one's completion.
    ov->Internal = STATUS_PENDING;
    ov->InternalHigh = 0;
    if (auto event = LookupHandleAs<EventObject>(ov->hEvent))
        event->Reset();
    threadIo.Note(shared_from_this());
}

// The record is filled before the event is set, because a thread woken by the event may read it at
// once. The caller must empty the slot before releasing mu_: threads in Result test the slots, not
// the record, and would otherwise go back to sleep.
void CommPort::CompleteLocked(Operation &op, DWORD status, DWORD bytes)
{
    op.ov->Internal = status;
    op.ov->InternalHigh = bytes;
    if (auto event = LookupHandleAs<EventObject>(op.ov->hEvent))
        event->Set();
    completed_.notify_all();
}

// An operation is known by the address of its record, so a record must not be reused while it is
// outstanding.
bool CommPort::IsPendingLocked(const OVERLAPPED *ov) const
{
    return (read_ && read_->ov == ov) || (write_ && write_->ov == ov) || (wait_ && wait_->ov == ov);
}

// Returns ERROR_IO_PENDING, without writing *transferred, when the read has to wait; otherwise it
// returns the final status. After pending, the I/O thread writes into the caller's buffer.
DWORD CommPort::StartRead(void *buffer, DWORD count, DWORD *transferred, OVERLAPPED *ov)
{
    std::lock_guard<std::mutex> lock(mu_);
    if (closed_)
        return ERROR_INVALID_HANDLE;
    if (goneError_)
        return goneError_;
    if (read_)
        return ERROR_INVALID_PARAMETER; // one read at a time per port
    PendingRead op;
    BeginLocked(op, ov);
    op.buffer = static_cast<uint8_t *>(buffer);
    op.count = count;
    // The time-outs are turned into a rule now, so a later SetTimeouts does not affect this read.
    op.rule = ReadRuleFor(timeouts_, count);
    read_ = op;
    const Clock::time_point now = Clock::now();
    if (count > 0)
        ReadAvailableLocked(now);
    // If the device went away after 3 bytes had arrived, MarkGoneLocked has completed the read as
    // a success, and this returns ERROR_SUCCESS with 3.
    if (!read_) { // the device went away: the record holds the outcome
        *transferred = static_cast<DWORD>(ov->InternalHigh);
        return static_cast<DWORD>(ov->Internal);
    }
    // A count of 0 ends here, since 0 equals done. So does an ordinary file, which at its end
    // gives fewer bytes than asked for instead of waiting.
    if (read_->done == count || ReadShouldEndLocked(now) || regular_) {
        *transferred = read_->done;
        CompleteLocked(*read_, ERROR_SUCCESS, read_->done);
        read_.reset();
        return ERROR_SUCCESS;
    }
    EnsureThreadLocked();
    WakeThread();
    return ERROR_IO_PENDING;
}

DWORD CommPort::StartWrite(const void *buffer, DWORD count, DWORD *transferred, OVERLAPPED *ov)
{
    std::lock_guard<std::mutex> lock(mu_);
    if (closed_)
        return ERROR_INVALID_HANDLE;
    if (goneError_)
        return goneError_;
    if (write_)
        return ERROR_INVALID_PARAMETER; // one write at a time per port
    PendingWrite op;
    BeginLocked(op, ov);
    op.buffer = static_cast<const uint8_t *>(buffer);
    op.count = count;
    op.rule = WriteRuleFor(timeouts_, count);
    write_ = op;
    // A count of 0 completes in this call. If the driver takes 4000 of 10000 bytes, the I/O thread
    // sends the other 6000 from the caller's buffer, which must stay unchanged until then.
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
    if (DWORD e = UsableLocked())
        return e;
    // With an empty mask no event could end the wait, so it is refused, like a second wait beside
    // an outstanding one.
    if (wait_ || mask_ == 0)
        return ERROR_INVALID_PARAMETER;
    PendingWait op;
    BeginLocked(op, ov);
    op.mask = mask;
    wait_ = op;
    // Events gathered since the last report count too: if CTS changed before this call and EV_CTS
    // is in the mask, the wait completes at once.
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
        // Waiting releases mu_, so the I/O thread can go on. Several threads may wait for
        // different records on this one condition, hence the test for this record.
        completed_.wait(lock, [&] { return !IsPendingLocked(ov); });
    }
    if (transferred)
        *transferred = static_cast<DWORD>(ov->InternalHigh);
    return static_cast<DWORD>(ov->Internal);
}

void CommPort::CancelCallerIo()
{
    const std::thread::id self = std::this_thread::get_id();
    std::lock_guard<std::mutex> lock(mu_);
    if (read_ && read_->owner == self)
        CompleteLocked(*read_, ERROR_OPERATION_ABORTED, read_->done), read_.reset();
    if (write_ && write_->owner == self)
        CompleteLocked(*write_, ERROR_OPERATION_ABORTED, write_->done), write_.reset();
    if (wait_ && wait_->owner == self)
        CompleteLocked(*wait_, ERROR_OPERATION_ABORTED, 0), wait_.reset();
}

// Unlike CancelCallerIo, this writes neither status nor event: a record or buffer on the ended
// thread's stack is no longer touched.
void CommPort::ForgetThread(std::thread::id owner)
{
    std::lock_guard<std::mutex> lock(mu_);
    if (read_ && read_->owner == owner)
        read_.reset();
    if (write_ && write_->owner == owner)
        write_.reset();
    if (wait_ && wait_->owner == owner)
        wait_.reset();
    // Another thread may be blocked in Result on a dropped record; it has to look again, now that
    // the record is in no slot.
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
            // With fNull set, the bytes 41 00 42 become 41 42 and done grows by 2, so the next
            // bytes land right behind them. A batch of zeros alone changes neither done nor
            // lastByte and does not restart the interval time-out.
            uint8_t *end = dropZeros ? std::remove(at, at + n, uint8_t{0}) : at + n;
            if (end != at) {
                read_->done += static_cast<DWORD>(end - at);
                read_->lastByte = now;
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

// Needs a read in the slot. The conditions are alternatives, and the first one met ends the read
// with what it holds.
bool CommPort::ReadShouldEndLocked(Clock::time_point now) const
{
    const PendingRead &r = *read_;
    if (r.done == r.count || r.rule.takeWhatIsThere)
        return true;
    if (r.rule.endOnFirstBytes && r.done > 0)
        return true;
    if (r.rule.hasTotal && now - r.started >= std::chrono::milliseconds(r.rule.totalMs))
        return true;
    // The gap counts from the last byte and not before one has arrived. With an interval of 20 ms
    // and a byte at 100 ms, the read goes on at 120 ms and ends just after.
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
        // A write that returns 0 sets no errno, so it is treated as EIO, which maps to a lost
        // device.
        const DWORD error = ErrorFromErrno(n < 0 ? errno : EIO);
        if (error == ERROR_DEVICE_NOT_CONNECTED) {
            MarkGoneLocked(error);
        } else {
            // Other errors end this write alone, and the port stays usable.
            CompleteLocked(*write_, error, write_->done);
            write_.reset();
        }
        return;
    }
    if (write_)
        CompleteLocked(*write_, ERROR_SUCCESS, write_->done), write_.reset();
}

void CommPort::MarkGoneLocked(DWORD error)
{
    // Later starts fail at once with this code, and the I/O thread stops watching the descriptor.
    goneError_ = error;
    // Bytes a read already holds are delivered; the next read fails.
    if (read_ && read_->done > 0)
        CompleteLocked(*read_, ERROR_SUCCESS, read_->done), read_.reset();
    // Reached with a read still in the slot just when it holds no bytes, as the line before has
    // emptied the slot otherwise.
    if (read_)
        CompleteLocked(*read_, error, 0), read_.reset();
    if (write_)
        CompleteLocked(*write_, error, write_->done), write_.reset();
    if (wait_)
        CompleteLocked(*wait_, error, 0), wait_.reset();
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
    // Without counters, or once the device is gone, nothing changes and events_ keeps what it had.
    if (!counters_ || goneError_ || !ReadCounts(&now))
        return;
    const LineCounts &was = counts_;
    // Comparing for inequality keeps working when a counter wraps. Several changes between two
    // looks make one event: a CTS count going from 4 to 6 sets EV_CTS once.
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
    // An overflow of the driver's buffer is recorded as an error without an event, so it does not
    // end a wait.
    if (now.bufOverrun != was.bufOverrun)
        errors_ |= CE_RXOVER;
    counts_ = now;
}

void CommPort::ServeWaitLocked()
{
    // Events that no wait asks for yet stay in events_ for the next StartWaitEvent.
    if (!wait_ || !(events_ & mask_))
        return;
    *wait_->mask = events_ & mask_;
    events_ = 0;
    CompleteLocked(*wait_, ERROR_SUCCESS, 0);
    wait_.reset();
}

void CommPort::ExpireLocked(Clock::time_point now)
{
    // This is also where a read filled by the I/O thread is completed, not just one that timed
    // out.
    if (read_ && ReadShouldEndLocked(now))
        CompleteLocked(*read_, ERROR_SUCCESS, read_->done), read_.reset();
    // A write cut short by its time-out still succeeds, with fewer bytes.
    if (write_ && write_->rule.hasTotal && now - write_->started >= std::chrono::milliseconds(write_->rule.totalMs))
        CompleteLocked(*write_, ERROR_SUCCESS, write_->done), write_.reset();
}

// Milliseconds until the next time-out that needs the I/O thread; -1 for none.
int CommPort::PollTimeoutLocked(Clock::time_point now) const
{
    std::optional<Clock::time_point> due;
    auto consider = [&](Clock::time_point t) {
        if (!due || t < *due)
            due = t;
    };
    if (read_) {
        if (read_->rule.hasTotal)
            consider(read_->started + std::chrono::milliseconds(read_->rule.totalMs));
        // The extra microsecond matches the strict comparison in ReadShouldEndLocked: waking
        // exactly at the limit would find the read not yet due.
        if (read_->rule.intervalMs != 0 && read_->done > 0)
            consider(read_->lastByte + std::chrono::milliseconds(read_->rule.intervalMs) +
                     std::chrono::microseconds(1));
    }
    if (write_ && write_->rule.hasTotal)
        consider(write_->started + std::chrono::milliseconds(write_->rule.totalMs));
    // Counter changes do not wake poll, so an outstanding wait limits the sleep to kLineEventPoll.
    if (wait_ && counters_ && !goneError_)
        consider(now + kLineEventPoll);
    if (!due)
        return -1;
    if (*due <= now)
        return 0;
    // Rounded up, so 1500 microseconds become 2 ms. Rounding down would wake the thread early and
    // make it spin with a time-out of 0 for the last fraction.
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(*due - now).count();
    return static_cast<int>(std::min<int64_t>((us + 999) / 1000, INT_MAX));
}

void CommPort::EnsureThreadLocked()
{
    if (io_.joinable())
        return;
    // Created before the thread, which polls it from its first round. The thread starts with the
    // first operation that stays pending and then serves the port until Shutdown.
    wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    io_ = std::thread([this] { Run(); });
}

void CommPort::WakeThread()
{
    // No descriptor means no thread has been started. The eventfd keeps its count, so a wake-up
    // sent between the thread's unlock and its poll is not lost.
    if (wake_ >= 0) {
        const uint64_t one = 1;
        ssize_t ignored = ::write(wake_, &one, sizeof one);
        (void)ignored;
    }
}

void CommPort::Run()
{
    std::unique_lock<std::mutex> lock(mu_);
    while (!stopping_) {
        pollfd fds[2] = {{wake_, POLLIN, 0}, {fd_, 0, 0}};
        nfds_t count = 1;
        // Once the device is gone its descriptor reports hang-up for ever:
        // it is no longer watched.
        if (!goneError_ && (read_ || write_ || wait_)) {
            // With just a line-event wait outstanding the mask is 0, but poll reports hang-up and
            // errors regardless, which is how a lost device is noticed.
            fds[1].events = static_cast<short>((read_ ? POLLIN : 0) | (write_ ? POLLOUT : 0));
            count = 2;
        }
        const int timeout = PollTimeoutLocked(Clock::now());
        // Callers can start, cancel or complete operations during the poll, so the slots are
        // tested again after locking instead of being remembered.
        lock.unlock();
        const int ready = poll(fds, count, timeout);
        lock.lock();
        if (ready > 0 && (fds[0].revents & POLLIN)) {
            uint64_t drained;
            ssize_t ignored = ::read(wake_, &drained, sizeof drained);
            (void)ignored;
        }
        if (stopping_)
            break;
        // Taken after the sleep, so that arrival times and time-outs are judged by the present
        // moment.
        const Clock::time_point now = Clock::now();
        if (count == 2 && fds[1].revents) {
            const short revents = fds[1].revents;
            // A hang-up is read from too: bytes still queued go to the read before the device is
            // marked gone further down.
            if (read_ && (revents & (POLLIN | POLLHUP | POLLERR)))
                ReadAvailableLocked(now);
            if (write_ && (revents & (POLLOUT | POLLHUP | POLLERR)))
                WriteAvailableLocked();
            if ((revents & (POLLHUP | POLLERR | POLLNVAL)) && !goneError_)
                MarkGoneLocked(ERROR_DEVICE_NOT_CONNECTED);
        }
        if (wait_) {
            UpdateLineEventsLocked();
            ServeWaitLocked();
        }
        // Comes after the reading and writing above, so bytes that arrived together with a
        // time-out are still counted in the result.
        ExpireLocked(now);
    }
}
