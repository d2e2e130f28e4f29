#include "platform/history/receive_log.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/history/file_output.h"
#include "platform/history/gathering_writer.h"
#include "platform/history/line_times.h"

namespace history {

using detail::ErrorText;

namespace {
// Written data waits at most this long for its fdatasync (plus the sync
// itself).  Short, so that each sync has little to do: the writer's writes
// wait while a sync allocates the file's blocks.
constexpr std::chrono::milliseconds kSyncDelay{100};
} // namespace

struct ReceiveLog::Impl {
    std::string path;
    Options options;
    int fd = -1;
    dev_t device = 0;
    ino_t inode = 0;
    detail::LineTimesFormat format; // used on the writer's thread
    std::unique_ptr<detail::GatheringWriter> writer;

    std::atomic<bool> failed{false};
    std::atomic<bool> dirty{false}; // written since the syncing thread last took it
    std::mutex mutex;               // guards stop, dirtySince
    std::condition_variable wake;
    bool stop = false;
    std::chrono::steady_clock::time_point dirtySince;
    std::thread syncer;
    off_t dropped = 0; // the file's pages before this are out of the page cache (syncing thread)

    std::mutex failureMutex; // guards the three below
    bool hasFailure = false, failureTaken = false;
    Failure failure;

    ~Impl();
    void Written();
    void Fail(int error);
    void SyncLoop();
    bool SyncAndCheck();
};

std::unique_ptr<ReceiveLog> ReceiveLog::Open(const std::string &path, Options options, Failure &failure)
{
    auto impl = std::make_unique<Impl>();
    impl->path = path;
    impl->options = options;
    impl->fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    struct stat st = {};
    if (impl->fd < 0 || ::fstat(impl->fd, &st) != 0) {
        failure.error = errno;
        failure.errorText = ErrorText(failure.error);
        return nullptr;
    }
    impl->device = st.st_dev;
    impl->inode = st.st_ino;
    detail::GatheringWriter::Format format;
    if (options.withTimes) {
        format = [p = impl.get()](const char *bytes, std::size_t count, Millis time, std::string &out) {
            p->format.Append(
                bytes, count, [time](std::size_t) { return time; }, out);
        };
    }
    Impl *p = impl.get();
    try {
        impl->syncer = std::thread([p] { p->SyncLoop(); });
        impl->writer = std::make_unique<detail::GatheringWriter>(
            impl->fd, std::move(format),
            detail::GatheringWriter::Hooks{[p] { p->Written(); }, [p](int error) { p->Fail(error); }});
    } catch (const std::system_error &e) {
        failure.error = e.code().value();
        failure.errorText = ErrorText(failure.error);
        return nullptr;
    }
    return std::unique_ptr<ReceiveLog>(new ReceiveLog(std::move(impl)));
}

ReceiveLog::ReceiveLog(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

ReceiveLog::~ReceiveLog() = default;

ReceiveLog::Impl::~Impl()
{
    writer.reset(); // writes what is left first
    if (syncer.joinable()) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            stop = true;
        }
        wake.notify_one();
        syncer.join();
    }
    if (fd >= 0) {
        if (!failed.load() && dirty.load())
            (void)::fdatasync(fd); // nobody is left to tell: the data is in the file either way
        ::close(fd);
    }
}

const std::string &ReceiveLog::Path() const { return impl_->path; }

bool ReceiveLog::Write(const char *bytes, std::size_t count, Millis time)
{
    Impl &d = *impl_;
    if (d.failed.load(std::memory_order_acquire))
        return false;
    return d.writer->Hand(bytes, count, time);
}

void ReceiveLog::WaitWritten() { impl_->writer->WaitWritten(); }

void ReceiveLog::Impl::Written()
{
    if (!dirty.exchange(true)) {
        std::lock_guard<std::mutex> lock(mutex);
        dirtySince = std::chrono::steady_clock::now();
        wake.notify_one();
    }
}

bool ReceiveLog::TakeFailure(Failure &failure)
{
    // Asked after every chunk: a log that runs answers without a lock.
    if (!impl_->failed.load(std::memory_order_acquire))
        return false;
    std::lock_guard<std::mutex> lock(impl_->failureMutex);
    if (!impl_->hasFailure || impl_->failureTaken)
        return false;
    impl_->failureTaken = true;
    failure = impl_->failure;
    return true;
}

void ReceiveLog::Impl::Fail(int error)
{
    // Stopped before the failure can be taken: a write after TakeFailure writes nothing.
    std::lock_guard<std::mutex> lock(failureMutex);
    failed.store(true, std::memory_order_release);
    if (!hasFailure) {
        hasFailure = true;
        failure.error = error;
        failure.errorText = ErrorText(error);
    }
}

void ReceiveLog::Impl::SyncLoop()
{
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        wake.wait(lock, [this] { return stop || dirty.load(); });
        if (stop)
            return;
        // Let a flood's writes gather: one sync for all of them.
        wake.wait_until(lock, dirtySince + kSyncDelay, [this] { return stop; });
        if (stop)
            return;
        lock.unlock();
        dirty.store(false);
        const bool ok = SyncAndCheck();
        lock.lock();
        if (!ok)
            return;
    }
}

bool ReceiveLog::Impl::SyncAndCheck()
{
    // Taken before the sync: its size is what the sync pushes.
    struct stat opened = {};
    const bool stated = ::fstat(fd, &opened) == 0;
    while (::fdatasync(fd) != 0) {
        if (errno == EINTR)
            continue;
        if (errno == EINVAL || errno == EROFS)
            break; // a device or a pipe: nothing to push
        Fail(errno);
        return false;
    }
    // What the sync pushed to the disk leaves the page cache: a log is read
    // back seldom, and a flood's writes then reuse the same few pages instead
    // of claiming fresh memory for every page they write, which costs more
    // than the write itself.  The kernel keeps the partly written last page;
    // the next sync starts with it.
    if (stated && S_ISREG(opened.st_mode) && opened.st_size > dropped) {
        (void)::posix_fadvise(fd, dropped, opened.st_size - dropped, POSIX_FADV_DONTNEED);
        static const off_t page = off_t(::sysconf(_SC_PAGESIZE));
        dropped = opened.st_size / page * page;
    }
    // Another file under the name, or none.
    struct stat named = {};
    if (::stat(path.c_str(), &named) != 0) {
        Fail(errno);
        return false;
    }
    if (named.st_dev != device || named.st_ino != inode) {
        Fail(ESTALE);
        return false;
    }
    if (stated && opened.st_nlink == 0) {
        Fail(ENOENT);
        return false;
    }
    return true;
}

} // namespace history
