// The sends of one panel, one after the other: each send's bytes go to its
// line whole and in order, and a send starts only when the one before it has
// ended, so none overtakes another.  A send held in memory and not paced is
// handed over at once when its turn comes; a file, or a paced send, is fed
// as the line drains, so that only a bounded amount waits in the line's queue
// whatever its size.  Runs on one thread (the window's); the line's drain
// notices and the timer call back into it there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "send/core/send_line.h"
#include "send/core/send_pacing.h"
#include "send/core/send_source.h"

enum class SendOutcome {
    Sent,       // every byte left (or was handed over, for a send not waiting for that)
    Cancelled,  // by Cancel; bytes already queued in the line still go
    LineClosed, // the port closed or the connection ended first
    SendFailed, // the line refused bytes
    ReadFailed, // the source could not be read; the error says why
};

struct SendRequest {
    std::unique_ptr<SendSource> source;
    std::shared_ptr<SendLine> line;
    Pacing pacing;
    // Ends only once the line has drained (a file send, a repeated send);
    // otherwise it ends when its last byte is handed over, as a plain send.
    bool untilLeft = false;
    // Fed as the line drains even without pacing (a file).
    bool metered = false;
    std::function<void(uint64_t sent, uint64_t total)> onProgress;
    // UTF-8 error text for ReadFailed.
    std::function<void(SendOutcome outcome, const std::string &error, uint64_t sent)> onEnd;
};

class SendQueue {
public:
    using JobId = uint64_t;
    // While the line has not drained, the queue looks again this often
    // whether it is still alive (a closed port or ended connection sends no
    // drain notice).
    static constexpr int kAlivePollMs = 200;
    // The most a send reads from its source at a time.
    static constexpr std::size_t kChunkBytes = 65535;

    explicit SendQueue(SendTimer &timer);
    // Sends still queued are dropped without their end being reported.
    ~SendQueue();
    SendQueue(const SendQueue &) = delete;
    SendQueue &operator=(const SendQueue &) = delete;

    // Queues a send behind the others and starts it when its turn has come,
    // which may be inside this call.  Its id stays unused afterwards.
    JobId Add(SendRequest request);
    // The send ends with Cancelled (when it is still queued or running).
    void Cancel(JobId id);
    void CancelAll();
    bool Holds(JobId id) const;
    bool Busy() const { return !jobs_.empty(); }

    // The line's owner: the line has drained.
    void LineDrained() { Pump(); }
    // The timer has run out.
    void TimerFired();

private:
    enum class Wait { None, Drain, Delay };
    // What follows once the line has drained.
    enum class AfterDrain { Continue, Delay, Finish };
    struct Job {
        JobId id;
        SendRequest request;
        uint64_t total = 0;
        uint64_t sent = 0;
        bool sourceEnded = false;
        bool begun = false;
    };

    void Pump();
    // Moves the front job on as far as it can go now; false when it waits.
    bool Step();
    bool StepWaiting(Job &job);
    bool FillBuffer(Job &job);
    void WaitForDrain(AfterDrain after, int delayMs = 0);
    void Finish(SendOutcome outcome, std::string error = std::string());
    void ResetFrontState();

    SendTimer &timer_;
    std::deque<Job> jobs_; // the front one is running
    JobId nextId_ = 1;
    Wait wait_ = Wait::None;
    AfterDrain afterDrain_ = AfterDrain::Continue;
    int pendingDelayMs_ = 0;
    std::vector<char> buffer_;
    std::size_t bufferStart_ = 0;
    std::size_t bufferEnd_ = 0;
    bool pumping_ = false;
    bool pumpAgain_ = false;
};
