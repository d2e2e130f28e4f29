// The log's syncing thread: what the log wrote reaches the disk (fdatasync)
// within kSyncDelay of the first write after the last sync, so that a power
// loss costs about a tenth of a second; each sync is short, as it has little
// to do.  What a sync pushed then leaves the page cache, and the syncer looks
// whether the file is still there under its name: removed (or moved away) is
// reported as ENOENT, another file put in its place as ESTALE.  The first
// failure is reported (on the syncer's thread) and ends the thread.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include <sys/types.h>

namespace history::detail {

class LogSyncer {
public:
    static constexpr std::chrono::milliseconds kSyncDelay{100};

    // Watches the open file fd, which is path on device/inode.  Starts the
    // thread; throws std::system_error when it cannot.
    LogSyncer(int fd, std::string path, dev_t device, ino_t inode, std::function<void(int error)> failed);
    // Stops the thread and pushes what it had not synced yet.
    ~LogSyncer();
    LogSyncer(const LogSyncer &) = delete;
    LogSyncer &operator=(const LogSyncer &) = delete;

    // Told after each write that succeeded; costs a lock only for the first
    // write after a sync.
    void Written();

private:
    void Run();
    bool SyncAndCheck();

    const int fd_;
    const std::string path_;
    const dev_t device_;
    const ino_t inode_;
    const std::function<void(int)> failed_;

    std::atomic<bool> dirty_{false}; // written since the thread last took it
    std::mutex mutex_;               // guards stop_, dirtySince_
    std::condition_variable wake_;
    bool stop_ = false;
    std::chrono::steady_clock::time_point dirtySince_;
    off_t dropped_ = 0; // the file's pages before this are out of the page cache (syncer's thread)
    std::thread thread_;
};

} // namespace history::detail
