// The log's writer: chunks handed over on the receiving thread are written to
// the file in the same order by a thread of the writer's own, gathered into
// large writes, so that a flood costs the receiving thread a copy per chunk
// instead of a system call.
//
// A chunk waits at most kGatherTime for others to join it.  While chunks keep
// coming, the writer wakes by itself every kGatherTime and takes what has
// gathered: the receiving thread wakes it only from idle, when kWakeBytes
// wait, or from WaitWritten(), so that in a flood handing chunks over seldom
// costs a system call to wake it.  WaitWritten() takes what is handed over up
// to then without waiting, so that whoever shows the bytes can first make sure
// that the file has them.  At most kMaxPending bytes wait: a caller handing
// over more waits for the disk.
//
// The first failed write stops the writer: what was handed over and not yet
// written is dropped, nothing more is taken, and `failed` is told (once, on
// the writer's thread).  The destructor writes what is left, then joins.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/history/arrival_clock.h"

namespace history::detail {

class GatheringWriter {
public:
    static constexpr std::size_t kWakeBytes = 2 * 1024 * 1024;
    static constexpr std::size_t kMaxPending = 4 * 1024 * 1024;
    static constexpr std::chrono::milliseconds kGatherTime{4};

    // Turns a chunk into what is written, appending it to out (on the
    // writer's thread, chunk after chunk); empty: the bytes as they are.
    using Format = std::function<void(const char *bytes, std::size_t count, Millis time, std::string &out)>;
    struct Hooks {
        std::function<void()> written;         // after each write that succeeded
        std::function<void(int error)> failed; // errno of the write that failed
    };

    // Starts the thread; throws std::system_error when it cannot.
    GatheringWriter(int fd, Format format, Hooks hooks);
    ~GatheringWriter();
    GatheringWriter(const GatheringWriter &) = delete;
    GatheringWriter &operator=(const GatheringWriter &) = delete;

    // Takes a copy of the chunk; false once a write has failed.
    bool Hand(const char *bytes, std::size_t count, Millis time);
    // Returns once everything handed over so far is written, or a write failed.
    void WaitWritten();

private:
    struct Span {
        std::size_t count;
        Millis time;
    };
    void Run();
    // Writes what was taken; errno of a failure or 0.
    int WriteTaken(const std::string &bytes, const std::vector<Span> &spans, std::string &formatted);

    const int fd_;
    const Format format_;
    const Hooks hooks_;

    std::mutex mutex_; // guards everything below but the thread
    std::condition_variable toWriter_, toCallers_;
    std::string pending_;
    std::vector<Span> pendingSpans_;    // kept only when formatting
    uint64_t handed_ = 0, written_ = 0; // bytes, counted as handed over
    bool hurry_ = false;                // someone waits for what is pending
    bool idle_ = false;                 // the writer waits for a first byte
    bool stop_ = false;
    bool failed_ = false;
    std::thread thread_;
};

} // namespace history::detail
