// The line a send goes out on, as the sender sees it: a queue in front of
// the device or the connection (the serial writer's, the socket's) that
// takes bytes in order and tells when it has drained.
#pragma once

#include <cstddef>

class SendLine {
public:
    virtual ~SendLine() = default;
    // A send starts on the line: what an earlier send left behind (a lost
    // queue, a refused write) is forgotten.  watchDrain: the send will ask
    // whether the line has drained (a file, a paced or repeated send), so
    // the line starts listening for its drain notices now; a plain send
    // does not ask.
    virtual void Begin(bool watchDrain) { (void)watchDrain; }
    // The port is still open; the connection the send was made for is still up.
    virtual bool Alive() = 0;
    // How many more bytes the queue takes before the sender waits for it to
    // drain: what keeps a file send's memory bounded.
    virtual std::size_t Room() = 0;
    // Queues the bytes after everything queued before; false when the line
    // refused them.
    virtual bool Write(const char *bytes, std::size_t count) = 0;
    // Everything queued so far has left the queue.  The sender also learns it
    // from SendQueue::LineDrained, which the line's owner calls when the
    // device or socket says so.
    virtual bool Drained() = 0;
};

// The sender's one timer: SendQueue::TimerFired once, ms after Start.
class SendTimer {
public:
    virtual ~SendTimer() = default;
    virtual void Start(int ms) = 0; // restarts a running timer
    virtual void Stop() = 0;
};
