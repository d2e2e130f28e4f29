// One file opened by CreateFileA: a terminal driven as a serial port, or any
// other file.  It owns the descriptor and, once an operation has to wait, one
// I/O thread that completes the outstanding read, write and line-event wait.
//
// Its parts live in one file each: opening, exclusive locking and closing
// (comm_port_open.cpp), line settings (comm_port_settings.cpp), the overlapped
// operations (comm_port_operations.cpp), the I/O thread (comm_port_io_thread.cpp)
// and the line-event counters (comm_port_line_events.cpp).
//
// Everything that touches an operation's record, its buffer or its mask runs
// under the port's lock, the I/O thread's read() and write() calls included,
// so once an abort (PurgeComm, CancelIo, CloseHandle) has returned nothing
// writes into them any more.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "compat/serialport/comm_timeouts.h"
#include "compat/serialport/port_holder.h"
#include "compat/win32types/win32_types.h"

// Told when an operation starts on a caller's record and when its outcome
// has been written there, always under the port's lock.  The Win32 layer
// resets and sets the record's event here.  It must outlive the port's
// Close(): nothing is told after that.
class OperationObserver {
public:
    virtual void Started(OVERLAPPED &record) = 0;
    virtual void Completed(OVERLAPPED &record) = 0;

protected:
    ~OperationObserver() = default;
};

// Why Open failed: the Win32 code, the system's errno behind it (0: none) and,
// for a device another process holds, who holds it where that is known.
struct OpenFailure {
    DWORD error = ERROR_SUCCESS;
    int systemError = 0;
    PortHolder holder;
};

class CommPort : public std::enable_shared_from_this<CommPort> {
public:
    // Opens path for access (GENERIC_READ / GENERIC_WRITE).  exclusive (share
    // mode 0) takes the device's lock: a second open from any process fails,
    // and so does a device another serial program holds.  Null on failure,
    // with the cause in *failure.
    static std::shared_ptr<CommPort> Open(const std::string &path, DWORD access, bool exclusive,
                                          OperationObserver &observer, OpenFailure *failure);
    // Shuts the port as Close() does, without writing into the records of
    // operations still outstanding.
    ~CommPort();
    CommPort(const CommPort &) = delete;
    CommPort &operator=(const CommPort &) = delete;

    // The device it was opened on, links followed.
    const std::string &Path() const { return path_; }

    // The operations below return ERROR_SUCCESS or the code to report.
    DWORD FileType() const;
    DWORD Setup();
    DWORD Purge(DWORD flags);
    DWORD GetState(DCB *dcb);
    DWORD SetState(const DCB &dcb);
    DWORD GetTimeouts(COMMTIMEOUTS *timeouts);
    DWORD SetTimeouts(const COMMTIMEOUTS &timeouts);
    DWORD SetMask(DWORD mask);
    DWORD ClearError(DWORD *errors, COMSTAT *stat);
    // The input lines (MS_CTS_ON ...) from TIOCMGET.
    DWORD GetModemStatus(DWORD *status);

    // Start an operation on record ov.  ERROR_SUCCESS: it completed at once
    // (*transferred or *mask written, record completed, event set);
    // ERROR_IO_PENDING: it is outstanding; anything else: it failed at once.
    DWORD StartRead(void *buffer, DWORD count, DWORD *transferred, OVERLAPPED *ov);
    DWORD StartWrite(const void *buffer, DWORD count, DWORD *transferred, OVERLAPPED *ov);
    DWORD StartWaitEvent(DWORD *mask, OVERLAPPED *ov);

    // The outcome of the operation of ov; ERROR_IO_INCOMPLETE while it is
    // outstanding and wait is false.
    DWORD Result(OVERLAPPED *ov, DWORD *transferred, bool wait);
    // When the bytes of the last read completed on ov were taken, oldest
    // first: at most capacity pieces (the last one takes the rest), *count
    // of them.  ERROR_INVALID_PARAMETER when ov's last operation was no
    // completed read.
    DWORD ReadArrivals(const OVERLAPPED *ov, ReadArrival *arrivals, DWORD capacity, DWORD *count);

    // Aborts the calling thread's outstanding operations (CancelIo).
    void CancelCallerIo();
    // Drops the operations of a thread that has ended.  Their records lived on
    // that thread and are not written.
    void ForgetThread(std::thread::id owner);

    // CloseHandle: aborts every outstanding operation, ends the I/O thread,
    // then closes the descriptor.  Once closed, every call is refused.
    void Close();

private:
    using Clock = std::chrono::steady_clock;

    struct Operation {
        OVERLAPPED *ov = nullptr;
        std::thread::id owner;
        Clock::time_point started;
    };
    struct PendingRead : Operation {
        uint8_t *buffer = nullptr;
        DWORD count = 0;
        DWORD done = 0;
        ReadRule rule;
        Clock::time_point lastByte;
    };
    struct PendingWrite : Operation {
        const uint8_t *buffer = nullptr;
        DWORD count = 0;
        DWORD done = 0;
        WriteRule rule;
    };
    struct PendingWait : Operation {
        DWORD *mask = nullptr;
    };
    // The driver's counters behind line events (TIOCGICOUNT).
    struct LineCounts {
        int cts = 0, dsr = 0, rng = 0, dcd = 0;
        int frame = 0, overrun = 0, parity = 0, brk = 0, bufOverrun = 0;
    };

    // The outstanding operations an abort ends or a thread owns, as bits.
    enum class Operations : unsigned { None = 0, Read = 1, Write = 2, Wait = 4, All = Read | Write | Wait };
    friend constexpr Operations operator|(Operations a, Operations b)
    {
        return static_cast<Operations>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
    }
    static constexpr bool Has(Operations set, Operations one)
    {
        return (static_cast<unsigned>(set) & static_cast<unsigned>(one)) != 0;
    }
    // The operations a purge with flags aborts (PURGE_RXABORT, PURGE_TXABORT).
    static Operations AbortedByPurge(DWORD flags);

    CommPort(std::string path, int fd, bool terminal, bool regular, OperationObserver &observer);

    // Each returns the code a call is refused with before it starts, or
    // ERROR_SUCCESS when it may go on.
    // For calls that only need a terminal (settings kept by the port, purges):
    // ERROR_INVALID_HANDLE once closed, ERROR_BAD_COMMAND for a file that is
    // no terminal.
    DWORD RefusalIfClosedOrNotTerminalLocked() const;
    // For calls that reach the line: as above, and the error of a device that
    // has gone away.
    DWORD RefusalIfClosedNotTerminalOrGoneLocked() const;
    // For reads and writes, which a plain file takes too: closed, or the
    // error of a device that has gone away.
    DWORD RefusalIfClosedOrGoneLocked() const;
    void BeginLocked(Operation &op, OVERLAPPED *ov);
    void CompleteLocked(Operation &op, DWORD status, DWORD bytes);
    // Completes the operation held in slot, then forgets it.
    template <typename Op>
    void FinishLocked(std::optional<Op> &slot, DWORD status, DWORD bytes)
    {
        if constexpr (std::is_same_v<Op, PendingRead>)
            KeepArrivalsLocked(*slot);
        CompleteLocked(*slot, status, bytes);
        slot.reset();
    }
    // The finished read's arrivals become the ones ReadArrivals gives for its record.
    void KeepArrivalsLocked(const PendingRead &read);
    // Ends the chosen outstanding operations with ERROR_OPERATION_ABORTED;
    // bytes already moved are counted.
    void AbortLocked(Operations which);
    // The outstanding operations that owner started.
    Operations OwnedByLocked(std::thread::id owner) const;
    bool IsPendingLocked(const OVERLAPPED *ov) const;
    void ReadAvailableLocked(Clock::time_point now);
    bool ReadShouldEndLocked(Clock::time_point now) const;
    void WriteAvailableLocked();
    void MarkGoneLocked(DWORD error);
    bool ReadCounts(LineCounts *counts) const;
    void UpdateLineEventsLocked();
    void ServeWaitLocked();
    void ExpireLocked(Clock::time_point now);
    int PollTimeoutLocked(Clock::time_point now) const;
    void EnsureThreadLocked();
    void WakeThread();
    void Run();
    void Shutdown(bool abortRecords);

    const std::string path_;
    const bool terminal_;
    const bool regular_;
    OperationObserver &observer_;
    int fd_;
    int wake_ = -1;
    std::thread io_;

    std::mutex mu_;
    std::condition_variable completed_;
    bool closed_ = false;
    bool stopping_ = false;
    DWORD goneError_ = 0; // set once the device has gone away
    bool counters_ = false;
    DCB dcb_{};
    COMMTIMEOUTS timeouts_{};
    DWORD mask_ = 0;
    DWORD events_ = 0; // line events seen since the last wait took them
    DWORD errors_ = 0; // CE_* flags since the last ClearCommError
    LineCounts counts_;
    std::optional<PendingRead> read_;
    // The pieces of the outstanding read, and those of the last one completed
    // (on arrivalsFor_); the buffers are reused from read to read.
    std::vector<ReadArrival> readArrivals_, lastArrivals_;
    const OVERLAPPED *arrivalsFor_ = nullptr;
    std::optional<PendingWrite> write_;
    std::optional<PendingWait> wait_;
};
