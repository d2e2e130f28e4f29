// What the sending and the receiving engine share: each is a state machine
// without threads, timers or descriptors of its own.  The caller (the window,
// on its one thread) feeds it what came from the line, calls Tick when
// Deadline() has come, and puts Output() on the line.  Times come from the
// caller, so tests drive the clock.
//
//   engine.Received(bytes, n, now);            // after every read from the line
//   if (now >= engine.Deadline())
//       engine.Tick(now);                      // arm a timer for Deadline()
//   std::string out = engine.TakeOutput();     // then write it to the line
//   if (engine.Finished()) ...                 // write what is left, show Result()
//
// Output is bounded: the protocols wait for an answer to every block, so the
// sender has at most one block and a few control bytes to go out, and the
// receiver one answer (two bytes at most) for each block or EOT that came.
#pragma once

#include <string>
#include <string_view>

#include "transfer/core/peer_words.h"
#include "transfer/core/protocol.h"
#include "transfer/core/transfer_status.h"

namespace transfer {

class TransferEngine {
public:
    virtual ~TransferEngine() = default;
    TransferEngine(const TransferEngine &) = delete;
    TransferEngine &operator=(const TransferEngine &) = delete;

    // Bytes that came from the line, in the order they came.  Ignored once
    // finished.
    void Received(const char *bytes, std::size_t n, TimePoint now);
    // Lets time pass: call it when Deadline() has come (sooner does no harm).
    void Tick(TimePoint now);
    // When Tick is due; TimePoint::max() once finished.
    TimePoint Deadline() const { return Finished() ? TimePoint::max() : deadline_; }

    // What waits to go on the line (still there after Finished: a last ACK,
    // or the CANs of a cancel).  OutputWritten says how much of it the line
    // took; TakeOutput hands all of it over at once.
    std::string_view Output() const { return std::string_view(output_).substr(written_); }
    void OutputWritten(std::size_t n);
    std::string TakeOutput();

    // The operator's Cancel: the peer is told with CAN CAN (and backspaces).
    // While a block the line has begun to take waits for its answer, the rest
    // of it goes out and the CANs follow the receiver's answer (or its
    // time-out): a receiver empties its input after answering, so CANs that
    // came before would be lost.  Finished() comes then; Cancelling() says so
    // meanwhile.
    void Cancel(TimePoint now);
    // The line is gone (device lost, connection closed): the transfer ends
    // with nothing more to send, and a file being received is dropped.
    void LineLost(TimePoint now);

    bool Finished() const { return result_.outcome != Outcome::Running; }
    bool Cancelling() const { return cancelling_ && !Finished(); }
    const TransferResult &Result() const { return result_; }
    const TransferProgress &Progress() const { return progress_; }

protected:
    explicit TransferEngine(const Timing &timing) : timing_(timing) {}

    virtual void OnBytes(const uint8_t *bytes, std::size_t n, TimePoint now) = 0;
    virtual void OnDeadline(TimePoint now) = 0;
    // The transfer ended any way but Completed: let go of files (a file being
    // received is dropped).
    virtual void OnFailed() {}
    // The operator cancelled: by default the peer is told at once.
    virtual void OnCancel(TimePoint now);

    void Send(std::string_view bytes) { output_.append(bytes); }
    void SendByte(uint8_t byte) { output_.push_back(static_cast<char>(byte)); }
    void SetDeadline(TimePoint when) { deadline_ = when; }
    // Some of the output has gone to the line, or all of it.
    bool OutputBegun() const { return written_ > 0 || output_.empty(); }

    void Complete(const std::string &reason);
    // Ends the transfer; with tellPeer, CAN CAN goes out (after the rest of a
    // block the line has begun to take; anything not yet begun is dropped).
    void Fail(Outcome outcome, const std::string &reason, bool tellPeer);
    void FailOnFile(const std::string &what, const std::string &file, int error, bool tellPeer);
    // Notes that the first block went out or came in.
    void Started(TimePoint now);

    const Timing timing_;
    TransferProgress progress_;
    PeerWords words_;

private:
    std::string output_;
    std::size_t written_ = 0;
    TimePoint deadline_ = TimePoint::max();
    TransferResult result_;
    bool cancelling_ = false;
};

// Seconds of a duration for a message ("10").
std::string Seconds(std::chrono::milliseconds duration);

} // namespace transfer
