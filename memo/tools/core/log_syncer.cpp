#include "memo/tools/core/log_syncer.h"

#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace history::detail {

LogSyncer::LogSyncer(int fd, std::string path, dev_t device, ino_t inode, std::function<void(int error)> failed)
    : fd_(fd), path_(std::move(path)), device_(device), inode_(inode), failed_(std::move(failed)),
      thread_([this] { Run(); })
{
}

LogSyncer::~LogSyncer()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_one();
    thread_.join();
    if (dirty_.load())
        (void)::fdatasync(fd_); // nobody is left to tell: the data is in the file either way
}

void LogSyncer::Written()
{
    if (!dirty_.exchange(true)) {
        std::lock_guard<std::mutex> lock(mutex_);
        dirtySince_ = std::chrono::steady_clock::now();
        wake_.notify_one();
    }
}

void LogSyncer::Run()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stop_ || dirty_.load(); });
        if (stop_)
            return;
        // Let a flood's writes gather: one sync for all of them.
        wake_.wait_until(lock, dirtySince_ + kSyncDelay, [this] { return stop_; });
        if (stop_)
            return;
        lock.unlock();
        dirty_.store(false);
        const bool ok = SyncAndCheck();
        lock.lock();
        if (!ok)
            return;
    }
}

bool LogSyncer::SyncAndCheck()
{
    // Taken before the sync: its size is what the sync pushes.
    struct stat opened = {};
    const bool stated = ::fstat(fd_, &opened) == 0;
    while (::fdatasync(fd_) != 0) {
        if (errno == EINTR)
            continue;
        if (errno == EINVAL || errno == EROFS)
            break; // a device or a pipe: nothing to push
        failed_(errno);
        return false;
    }
    // What the sync pushed to the disk leaves the page cache: a log is read
    // back seldom, and a flood's writes then reuse the same few pages instead
    // of claiming fresh memory for every page they write, which costs more
    // than the write itself.  The kernel keeps the partly written last page;
    // the next sync starts with it.
    if (stated && S_ISREG(opened.st_mode) && opened.st_size > dropped_) {
        (void)::posix_fadvise(fd_, dropped_, opened.st_size - dropped_, POSIX_FADV_DONTNEED);
        static const off_t page = off_t(::sysconf(_SC_PAGESIZE));
        dropped_ = opened.st_size / page * page;
    }
    // Another file under the name, or none.
    struct stat named = {};
    if (::stat(path_.c_str(), &named) != 0) {
        failed_(errno);
        return false;
    }
    if (named.st_dev != device_ || named.st_ino != inode_) {
        failed_(ESTALE);
        return false;
    }
    if (stated && opened.st_nlink == 0) {
        failed_(ENOENT);
        return false;
    }
    return true;
}

} // namespace history::detail
