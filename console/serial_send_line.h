// The serial port as a line to send on: bytes go to TComm::SendData (the
// writer thread's queue), at most 65535 to a call, and the writer's idle
// notice (OnSendDataEmpty) says the queue has drained.  The notice is taken
// over only once a send asks whether the line has drained (a file, a paced
// or a repeated send); a plain send leaves the component's events as they are.
//
// How much waits in the writer's queue follows what the line carries: a batch
// that drained quickly is doubled, one that took long is halved, so that a
// fast line never runs dry between batches and a slow one holds little that
// a cancelled file would still send.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "console/send_line.h"
#include "platform/win32/win32.h"

class TComm;

class SerialSendLine : public SendLine, public std::enable_shared_from_this<SerialSendLine> {
public:
    static constexpr std::size_t kMinBatch = 256;
    static constexpr std::size_t kMaxBatch = 2u << 20;
    // A batch that drains faster than this is doubled, slower than the
    // other is halved.
    static constexpr int64_t kFastDrainMs = 25;
    static constexpr int64_t kSlowDrainMs = 250;

    // onDrained: called on the port's thread of notices (the window's) when
    // the writer's queue has drained or the writer has ended.
    // nowMs: a steady clock in milliseconds (a test's own where given).
    SerialSendLine(TComm &comm, std::function<void()> onDrained, std::function<int64_t()> nowMs = nullptr);

    void Begin(bool watchDrain) override;
    bool Alive() override;
    std::size_t Room() override;
    bool Write(const char *bytes, std::size_t count) override;
    bool Drained() override;

    std::size_t Batch() const { return batch_; }
    // Bytes queued since the writer was last idle, as counted.
    std::size_t Outstanding() const { return outstanding_; }

private:
    // Takes over the writer's idle notice and its hang-up notice (keeping a
    // handler already there) the first time a send needs them.
    void Track();
    // The port was closed (or opened again) since the last write: what was
    // queued then is gone.
    void NoticeSessionChange();
    void WriterIdle();
    void WriterHungUp();

    TComm &comm_;
    std::function<void()> onDrained_;
    std::function<int64_t()> nowMs_;
    bool tracking_ = false;
    HANDLE session_ = nullptr;    // the port handle the queued bytes went to
    std::size_t outstanding_ = 0; // queued since the writer was last idle
    std::size_t batch_;
    int64_t batchStartMs_ = 0;
    bool lost_ = false;   // queued bytes were dropped: port closed, writer ended
    bool hungUp_ = false; // the writer ended on a failed write
};
