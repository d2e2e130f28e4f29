// Stand-ins for a send's line and timer: a line whose queue the test drains
// by hand (or that drains at once), and a timer on a clock the test moves.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "send/core/send_line.h"
#include "send/core/send_queue.h"
#include "send/core/send_source.h"

namespace sendfakes {

class FakeTimer : public SendTimer {
public:
    void Start(int ms) override { due = now + ms; }
    void Stop() override { due.reset(); }
    // Moves the clock to the timer's time and fires it; false when not running.
    bool Fire(SendQueue &queue)
    {
        if (!due)
            return false;
        now = *due;
        due.reset();
        queue.TimerFired();
        return true;
    }
    int64_t now = 0;
    std::optional<int64_t> due;
};

class FakeLine : public SendLine {
public:
    struct Written {
        int64_t atMs;
        std::string bytes;
    };
    explicit FakeLine(const FakeTimer *clock = nullptr) : clock_(clock) {}

    void Begin(bool watchDrain) override
    {
        ++begins;
        watched.push_back(watchDrain);
    }
    bool Alive() override { return alive; }
    std::size_t Room() override
    {
        ++roomAsked;
        return queued < capacity ? capacity - queued : 0;
    }
    bool Write(const char *bytes, std::size_t count) override
    {
        if (throwOnWrite)
            throw std::runtime_error("line failed");
        if (!alive || refuse)
            return false;
        received.append(bytes, count);
        writes.push_back({clock_ ? clock_->now : 0, std::string(bytes, count)});
        if (!drainsAtOnce) {
            queued += count;
            maxQueued = std::max(maxQueued, queued);
        }
        return true;
    }
    bool Drained() override
    {
        ++drainedAsked;
        return queued == 0;
    }
    // The line's queue empties; the owner tells the sender.
    void Drain(SendQueue &queue)
    {
        queued = 0;
        queue.LineDrained();
    }

    bool alive = true;
    bool refuse = false;
    bool throwOnWrite = false;
    bool drainsAtOnce = true;
    std::size_t capacity = std::numeric_limits<std::size_t>::max();
    std::size_t queued = 0;
    std::size_t maxQueued = 0;
    std::string received;
    std::vector<Written> writes;
    int begins = 0;
    std::vector<bool> watched; // Begin's watchDrain, send by send
    int roomAsked = 0;
    int drainedAsked = 0;

private:
    const FakeTimer *clock_;
};

// count bytes made up as they are read (a file of any size without the
// disk), failing after failAfter bytes when set; tracks how far it was read.
class MadeUpSource : public SendSource {
public:
    explicit MadeUpSource(uint64_t count, std::optional<uint64_t> failAfter = std::nullopt)
        : count_(count), failAfter_(failAfter)
    {
    }
    static char ByteAt(uint64_t i) { return static_cast<char>((i * 2654435761u) >> 13); }
    long Read(char *buffer, std::size_t max) override
    {
        if (failAfter_ && read_ >= *failAfter_)
            return -1;
        uint64_t n = std::min<uint64_t>(max, count_ - read_);
        if (failAfter_)
            n = std::min<uint64_t>(n, *failAfter_ - read_);
        for (uint64_t i = 0; i < n; ++i)
            buffer[i] = ByteAt(read_ + i);
        read_ += n;
        return static_cast<long>(n);
    }
    uint64_t Size() const override { return count_; }
    std::string Error() const override { return "made-up: Input/output error"; }
    uint64_t ReadSoFar() const { return read_; }

private:
    uint64_t count_;
    std::optional<uint64_t> failAfter_;
    uint64_t read_ = 0;
};

// What a send's end reported.
struct End {
    bool ended = false;
    SendOutcome outcome = SendOutcome::Sent;
    std::string error;
    uint64_t sent = 0;
};

inline std::function<void(SendOutcome, const std::string &, uint64_t)> Record(End &end)
{
    return [&end](SendOutcome outcome, const std::string &error, uint64_t sent) {
        end.ended = true;
        end.outcome = outcome;
        end.error = error;
        end.sent = sent;
    };
}

} // namespace sendfakes
