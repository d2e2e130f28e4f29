/*
 * Passes chunks from callers to one writer thread through a shared buffer under a mutex. Callers
 * append to the buffer; the thread swaps it for an empty one, releases the lock, formats and
 * writes, then publishes how far it got. The byte counters handed_ and written_ let a caller wait
 * for its own data, and a failed write ends the thread for good.
 */
#include "platform/history/gathering_writer.h"

#include <cerrno>
#include <utility>

#include "platform/history/file_output.h"

namespace history::detail {
// thread_ is declared last, so the mutex, flags and counters are built before Run() can touch
// them.
GatheringWriter::GatheringWriter(int fd, Format format, Hooks hooks)
    : fd_(fd), format_(std::move(format)), hooks_(std::move(hooks)), thread_([this] { Run(); })
{
}

GatheringWriter::~GatheringWriter()
{
    {
        // The flag changes under the mutex, so the writer cannot miss it between testing its
        // condition and going to sleep.
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    toWriter_.notify_one();
    thread_.join();
}

bool GatheringWriter::Hand(const char *bytes, std::size_t count, Millis time)
{
    std::unique_lock<std::mutex> lock(mutex_);
    // Room is checked before the append, so with 4 MiB less one byte waiting, a 100-byte chunk
    // still goes in whole.
    toCallers_.wait(lock, [this] { return failed_ || pending_.size() < kMaxPending; });
    if (failed_)
        return false;
    if (count == 0)
        return true;
    const std::size_t before = pending_.size();
    pending_.append(bytes, count);
    if (format_)
        pendingSpans_.push_back(Span{count, time});
    handed_ += count;
    // A writer that is gathering wakes by itself, unless this much waits.
    const bool wake = (before == 0 && idle_) || (before < kWakeBytes && pending_.size() >= kWakeBytes);
    lock.unlock();
    if (wake)
        toWriter_.notify_one();
    return true;
}

void GatheringWriter::WaitWritten()
{
    std::unique_lock<std::mutex> lock(mutex_);
    // A fixed target keeps chunks handed over later from prolonging this wait.
    const uint64_t target = handed_;
    if (failed_ || written_ >= target)
        return;
    hurry_ = true;
    toWriter_.notify_one();
    toCallers_.wait(lock, [&] { return failed_ || written_ >= target; });
}

void GatheringWriter::Run()
{
    std::string taken, formatted;
    std::vector<Span> takenSpans;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        idle_ = true;
        toWriter_.wait(lock, [this] { return stop_ || !pending_.empty(); });
        idle_ = false;
        if (pending_.empty())
            return; // stopped with everything written
        // Let a flood's chunks gather into one write; a lone line waits a moment.
        toWriter_.wait_for(lock, kGatherTime, [this] { return stop_ || hurry_ || pending_.size() >= kWakeBytes; });
        hurry_ = false;
        taken.swap(pending_);
        takenSpans.swap(pendingSpans_);
        // Counts raw bytes, even if formatting makes the output longer: with 300 written and 200
        // just taken, written_ becomes 500.
        const uint64_t upTo = handed_;
        lock.unlock();
        toCallers_.notify_all(); // room again

        const int error = WriteTaken(taken, takenSpans, formatted);
        taken.clear();
        takenSpans.clear();
        // Told before anyone can see a refusal, so that the cause is there to take.
        if (error == 0 && hooks_.written)
            hooks_.written();
        else if (error != 0 && hooks_.failed)
            hooks_.failed(error);

        lock.lock();
        if (error != 0) {
            failed_ = true;
            // Chunks appended while the write ran are dropped here; failed_ then releases callers
            // waiting for room or for written data.
            pending_.clear();
            pendingSpans_.clear();
        } else {
            written_ = upTo;
        }
        toCallers_.notify_all();
        if (error != 0)
            return;
    }
}

int GatheringWriter::WriteTaken(const std::string &bytes, const std::vector<Span> &spans, std::string &formatted)
{
    const std::string *out = &bytes;
    if (format_) {
        formatted.clear();
        std::size_t at = 0;
        for (const Span &span : spans) {
            format_(bytes.data() + at, span.count, span.time, formatted);
            at += span.count;
        }
        out = &formatted;
    }
    if (out->empty() || WriteAll(fd_, out->data(), out->size()))
        return 0;
    return errno;
}

} // namespace history::detail
