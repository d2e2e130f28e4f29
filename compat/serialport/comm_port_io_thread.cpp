// The port's I/O thread: started by the first operation that has to wait, it
// polls the descriptor and an eventfd that wakes it, and completes reads,
// writes and line-event waits as the device allows or their time runs out.
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <climits>

#include "compat/serialport/comm_port.h"

namespace {

// While a line-event wait is outstanding on a device with counters, they are
// looked at this often (the driver offers no wake-up that poll() can combine).
constexpr std::chrono::milliseconds kLineEventPoll{20};

} // namespace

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
        if (read_->rule.intervalMs != 0 && read_->done > 0)
            consider(read_->lastByte + std::chrono::milliseconds(read_->rule.intervalMs) +
                     std::chrono::microseconds(1));
    }
    if (write_ && write_->rule.hasTotal)
        consider(write_->started + std::chrono::milliseconds(write_->rule.totalMs));
    if (wait_ && counters_ && !goneError_)
        consider(now + kLineEventPoll);
    if (!due)
        return -1;
    if (*due <= now)
        return 0;
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(*due - now).count();
    return static_cast<int>(std::min<int64_t>((us + 999) / 1000, INT_MAX));
}

void CommPort::EnsureThreadLocked()
{
    if (io_.joinable())
        return;
    wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    io_ = std::thread([this] { Run(); });
}

void CommPort::WakeThread()
{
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
            fds[1].events = static_cast<short>((read_ ? POLLIN : 0) | (write_ ? POLLOUT : 0));
            count = 2;
        }
        const int timeout = PollTimeoutLocked(Clock::now());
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
        const Clock::time_point now = Clock::now();
        if (count == 2 && fds[1].revents) {
            const short revents = fds[1].revents;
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
        ExpireLocked(now);
    }
}
