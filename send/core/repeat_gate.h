// "Repeat every … ms": whether a tick of the repeat timer sends.  A tick
// whose previous send has not left yet is skipped, so that no send overtakes
// another and a slow line is not buried under a backlog; the repeat stops
// when it is turned off, when the line has closed or its connection ended,
// and when a send failed.
#pragma once

#include <cstdint>

class RepeatGate {
public:
    enum class Tick { Send, Skip, Stop };

    void Start();
    void Stop() { running_ = false; }
    bool Running() const { return running_; }

    // What this tick does.  Send: the caller queues the send and calls
    // SendStarted; Stop: the repeat has ended (Running() is false).
    Tick OnTick(bool lineAlive);
    void SendStarted() { pending_ = true; }
    // The tick's send has ended: left whole, or not (the repeat then stops).
    // Returns whether the repeat goes on.
    bool SendEnded(bool left);

    uint64_t Sent() const { return sent_; }
    uint64_t Skipped() const { return skipped_; }

private:
    bool running_ = false;
    bool pending_ = false; // the last tick's send has not ended
    uint64_t sent_ = 0;
    uint64_t skipped_ = 0;
};
