// Opening a port with its exclusive lock, and closing it.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "compat/serialport/com_name.h"
#include "compat/serialport/comm_dcb.h"
#include "compat/serialport/comm_port.h"
#include "compat/serialport/port_errors.h"
#include "compat/serialport/termios2.h"

namespace {

int OpenMode(DWORD access)
{
    if ((access & GENERIC_READ) && (access & GENERIC_WRITE))
        return O_RDWR;
    if (access & GENERIC_WRITE)
        return O_WRONLY;
    return O_RDONLY;
}

// Records errno as the cause; a device held elsewhere also names its holder.
void Fail(OpenFailure *failure, int error, const std::string &path)
{
    failure->error = ErrorFromErrno(error);
    failure->systemError = error;
    if (error == EBUSY)
        failure->holder = FindPortHolder(path);
}

} // namespace

std::shared_ptr<CommPort> CommPort::Open(const std::string &path, DWORD access, bool exclusive,
                                         OperationObserver &observer, OpenFailure *failure)
{
    *failure = OpenFailure{};
    const int fd = ::open(path.c_str(), OpenMode(access) | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        Fail(failure, errno, path);
        return nullptr;
    }
    struct stat st;
    if (fstat(fd, &st) != 0) {
        const int error = errno;
        ::close(fd);
        Fail(failure, error, path);
        return nullptr;
    }
    const bool terminal = S_ISCHR(st.st_mode) && isatty(fd);
    if (exclusive) {
        // flock holds between processes and between two opens in this one,
        // for root too; it is also what tio, picocom and others take.  A
        // held device is reported as busy, whichever lock says so.
        PortHolder lockHolder;
        const bool flocked = flock(fd, LOCK_EX | LOCK_NB) == 0;
        if (flocked && terminal)
            lockHolder = LockFileHolder(path, DefaultLockDirs());
        if (!flocked || lockHolder.pid) {
            ::close(fd); // before looking for the holder, so that it is not this open
            Fail(failure, EBUSY, path);
            if (lockHolder.pid)
                failure->holder = lockHolder;
            return nullptr;
        }
        if (terminal)
            ioctl(fd, TIOCEXCL); // keeps out programs that take no lock (root excepted)
    }
    std::shared_ptr<CommPort> port(new CommPort(DevicePath(path), fd, terminal, S_ISREG(st.st_mode), observer));
    if (terminal) {
        TerminalState state;
        if (GetTerminalState(fd, &state))
            port->dcb_ = TerminalToDcb(state);
        LineCounts counts;
        port->counters_ = port->ReadCounts(&counts);
        port->counts_ = counts;
    }
    return port;
}

CommPort::CommPort(std::string path, int fd, bool terminal, bool regular, OperationObserver &observer)
    : path_(std::move(path)), terminal_(terminal), regular_(regular), observer_(observer), fd_(fd)
{
}

CommPort::~CommPort() { Shutdown(false); }

void CommPort::Close() { Shutdown(true); }

void CommPort::Shutdown(bool abortRecords)
{
    {
        std::lock_guard<std::mutex> lock(mu_);
        if (closed_)
            return;
        closed_ = true;
        if (abortRecords)
            AbortLocked(Operations::All);
        read_.reset();
        write_.reset();
        wait_.reset();
        stopping_ = true;
    }
    WakeThread();
    if (io_.joinable())
        io_.join();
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

DWORD CommPort::RefusalIfClosedOrNotTerminalLocked() const
{
    if (closed_)
        return ERROR_INVALID_HANDLE;
    if (!terminal_)
        return ERROR_BAD_COMMAND;
    return ERROR_SUCCESS;
}

DWORD CommPort::RefusalIfClosedOrGoneLocked() const
{
    if (closed_)
        return ERROR_INVALID_HANDLE;
    return goneError_;
}

DWORD CommPort::RefusalIfClosedNotTerminalOrGoneLocked() const
{
    if (DWORD refusal = RefusalIfClosedOrNotTerminalLocked())
        return refusal;
    return goneError_;
}
