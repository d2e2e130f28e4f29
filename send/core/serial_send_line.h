// The serial port as a line to send on: bytes go to TComm::SendData (the
// writer thread's queue), at most 65535 to a call, and the writer's idle
// notice (OnSendDataEmpty) says the queue has drained.  The notice is taken
// over only once a send asks whether the line has drained (a file, a paced
// or a repeated send); a plain send leaves the component's events as they are.
//
// A metered send keeps one request at a time with the writer (a request may
// be several SendData calls, handed over in turns): the writer gives its idle
// notice whenever it finds its queue empty, with the number of requests it
// has written, so a notice answers the request once its last part is among
// them, and the amount queued stays bounded however late the notices are
// handled.  The terminal's own buffer keeps the device busy while the next
// request is on its way.  The request's size follows the line: doubled when
// it left quickly, halved when it took long, so that a fast line moves 1 MiB
// a turn (the way back through the window's queue is then short beside the
// request's own time) and a slow one holds little that a cancelled file
// would still send.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "compat/win32/win32.h"
#include "send/core/send_line.h"

class TComm;

class SerialSendLine : public SendLine, public std::enable_shared_from_this<SerialSendLine> {
public:
    static constexpr std::size_t kMinRequest = 256;
    static constexpr std::size_t kMaxRequest = 1 << 20;
    static constexpr std::size_t kMaxSendData = 65535; // SendData's count is 16 bits wide
    // A full request that left faster than this is doubled; one slower than
    // the other is halved, so that a cancel stops within about that long.
    static constexpr int64_t kFastDrainMs = 50;
    static constexpr int64_t kSlowDrainMs = 250;

    // onDrained: called on the port's thread of notices (the window's) when
    // the writer's queue has drained or the writer has ended.
    // nowMs: a steady clock in milliseconds (a test's own where given).
    SerialSendLine(TComm &comm, std::function<void()> onDrained, std::function<int64_t()> nowMs = nullptr);

    void Begin(bool watchDrain) override;
    bool Alive() override;
    // What is left of the request that is out (all of it when none is).
    std::size_t Room() override;
    bool Write(const char *bytes, std::size_t count) override;
    bool Drained() override;

    std::size_t RequestSize() const { return request_; }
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
    uint64_t lastPart_ = 0;       // the request's last SendData, as TComm counts them
    std::size_t request_;
    int64_t requestStartMs_ = 0;
    bool lost_ = false;   // queued bytes were dropped: port closed, writer ended
    bool hungUp_ = false; // the writer ended on a failed write
};
