#include "memo/tools/core/file_output.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace history::detail {

namespace {
constexpr uint64_t kWritebackStep = 16 << 20;
} // namespace

bool WriteAll(int fd, const char *bytes, std::size_t count)
{
    while (count > 0) {
        const ssize_t n = ::write(fd, bytes, count);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0) {
            errno = EIO;
            return false;
        }
        bytes += n;
        count -= std::size_t(n);
    }
    return true;
}

std::string ErrorText(int error)
{
    char buffer[256];
    // The GNU strerror_r gives a pointer, maybe to a static text.
    return strerror_r(error, buffer, sizeof buffer);
}

WriterThread::WriterThread(int fd) : fd_(fd), thread_([this] { Run(); }) {}

WriterThread::~WriterThread()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

WriterThread::Chunk WriterThread::Take()
{
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return error_ != 0 || !spare_.empty() || made_ < kDepth; });
    if (error_ != 0)
        return Chunk(); // Put refuses it
    if (spare_.empty()) {
        ++made_;
        return Chunk();
    }
    Chunk chunk = std::move(spare_.back());
    spare_.pop_back();
    return chunk;
}

bool WriterThread::Put(Chunk chunk)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (error_ != 0)
            return false;
        queued_.push_back(std::move(chunk));
    }
    changed_.notify_all();
    return true;
}

bool WriterThread::Finish()
{
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return error_ != 0 || (queued_.empty() && !writing_); });
    return error_ == 0;
}

int WriterThread::Error() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return error_;
}

void WriterThread::Run()
{
    uint64_t written = 0, pushed = 0; // bytes written, bytes whose writeback was started
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return stop_ || !queued_.empty(); });
        if (stop_)
            return;
        Chunk chunk = std::move(queued_.front());
        queued_.pop_front();
        writing_ = true;
        lock.unlock();

        const bool ok = WriteAll(fd_, chunk.bytes ? chunk.bytes : chunk.buffer.data() + chunk.offset, chunk.count);
        const int error = ok ? 0 : errno;
        written += chunk.count;
        if (ok && written - pushed >= kWritebackStep) {
            // Where it is not supported, the fsync at the end does it all.
            (void)::sync_file_range(fd_, off64_t(pushed), off64_t(written - pushed), SYNC_FILE_RANGE_WRITE);
            pushed = written;
        }
        chunk.buffer.clear();
        chunk.bytes = nullptr;
        chunk.offset = chunk.count = 0;
        chunk.keep.reset();

        lock.lock();
        writing_ = false;
        spare_.push_back(std::move(chunk));
        if (!ok) {
            error_ = error;
            queued_.clear(); // never written
        }
        changed_.notify_all();
        if (!ok)
            return;
    }
}

} // namespace history::detail
