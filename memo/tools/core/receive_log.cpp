#include "memo/tools/core/receive_log.h"

#include <atomic>
#include <cerrno>
#include <mutex>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "memo/document/line_times.h"
#include "memo/tools/core/file_output.h"
#include "memo/tools/core/log_syncer.h"

namespace history {

using detail::ErrorText;

struct ReceiveLog::Impl {
    std::string path;
    Options options;
    int fd = -1;
    detail::LineTimesFormat format;
    std::string gathered; // taken, not yet written
    std::unique_ptr<detail::LogSyncer> syncer;

    std::atomic<bool> failed{false};
    std::mutex failureMutex; // guards the three below
    bool hasFailure = false, failureTaken = false;
    Failure failure;

    ~Impl();
    bool Failed() const { return failed.load(std::memory_order_acquire); }
    bool WriteOut(const char *bytes, std::size_t count);
    void Fail(int error);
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
    // Raw bytes never gather past this: a chunk as large as kWriteBytes is not gathered.
    impl->gathered.reserve(2 * kWriteBytes);
    Impl *p = impl.get();
    try {
        impl->syncer = std::make_unique<detail::LogSyncer>(impl->fd, path, st.st_dev, st.st_ino,
                                                           [p](int error) { p->Fail(error); });
    } catch (const std::system_error &e) {
        failure.error = e.code().value();
        failure.errorText = ErrorText(failure.error);
        return nullptr;
    }
    return std::unique_ptr<ReceiveLog>(new ReceiveLog(std::move(impl)));
}

ReceiveLog::ReceiveLog(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

ReceiveLog::~ReceiveLog() { Flush(); }

ReceiveLog::Impl::~Impl()
{
    syncer.reset(); // pushes what it had not synced yet
    if (fd >= 0)
        ::close(fd);
}

const std::string &ReceiveLog::Path() const { return impl_->path; }

bool ReceiveLog::Write(const char *bytes, std::size_t count, Millis time)
{
    Impl &d = *impl_;
    if (d.Failed())
        return false;
    if (count == 0)
        return true;
    if (d.options.withTimes) {
        d.format.Append(
            bytes, count, [time](std::size_t) { return time; }, d.gathered);
    } else if (count >= kWriteBytes) {
        // A large chunk is written as it is, after what gathered before it.
        Flush();
        return !d.Failed() && d.WriteOut(bytes, count);
    } else {
        d.gathered.append(bytes, count);
    }
    if (d.gathered.size() < kWriteBytes)
        return true;
    Flush();
    return !d.Failed();
}

void ReceiveLog::Flush()
{
    Impl &d = *impl_;
    if (d.gathered.empty())
        return;
    if (!d.Failed())
        d.WriteOut(d.gathered.data(), d.gathered.size());
    d.gathered.clear();
}

bool ReceiveLog::HasUnwritten() const { return !impl_->gathered.empty(); }

bool ReceiveLog::Impl::WriteOut(const char *bytes, std::size_t count)
{
    if (!detail::WriteAll(fd, bytes, count)) {
        Fail(errno);
        return false;
    }
    syncer->Written();
    return true;
}

bool ReceiveLog::TakeFailure(Failure &failure)
{
    // Asked after every chunk: a log that runs answers without a lock.
    if (!impl_->Failed())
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

} // namespace history
