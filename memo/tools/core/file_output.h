// Writing to files the way the save and the log need it: whole buffers
// through short writes and signals, the system's reason on failure, and a
// writer thread so that making the bytes and writing them overlap.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace history::detail {

// Writes all of bytes; false with errno left set when a write fails.
bool WriteAll(int fd, const char *bytes, std::size_t count);

// strerror's text for an errno value, safe on any thread.
std::string ErrorText(int error);

// Writes what the caller queues, in order, on a thread of its own, and starts
// the disk's writeback every few MiB, so that the fsync at the end has little
// left to wait for.  A failed write stops it: what is queued after is dropped.
class WriterThread {
public:
    struct Chunk {
        std::string buffer;     // the caller's bytes; reused
        std::size_t offset = 0; // what to write: buffer[offset, offset + count) ...
        std::size_t count = 0;
        const char *bytes = nullptr; // ... or, when set, bytes[0, count), owned by keep
        std::shared_ptr<const void> keep;
    };

    explicit WriterThread(int fd);
    ~WriterThread(); // stops and joins; what is still queued is not written
    WriterThread(const WriterThread &) = delete;
    WriterThread &operator=(const WriterThread &) = delete;

    // A chunk to fill (its buffer empty, its capacity kept); waits while
    // kDepth chunks are queued.
    Chunk Take();
    // Queues the chunk; false once a write has failed.
    bool Put(Chunk chunk);
    // Waits until everything queued is written; false when a write failed.
    bool Finish();
    // errno of the write that failed.
    int Error() const;

private:
    static constexpr std::size_t kDepth = 8;
    void Run();

    int fd_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Chunk> queued_;
    std::vector<Chunk> spare_;
    std::size_t made_ = 0; // chunks handed out so far (at most kDepth live)
    bool writing_ = false; // the thread holds a chunk
    bool stop_ = false;
    int error_ = 0;
    std::thread thread_;
};

} // namespace history::detail
