#include "send/core/serial_send_line.h"

#include <algorithm>
#include <chrono>

#include "compat/comm/comm.h"

namespace {

int64_t SteadyNowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// About a quarter of a second of the line at its rate (ten bits a byte).
std::size_t FirstRequest(DWORD baudRate)
{
    const std::size_t bytes = baudRate / 10 / 4;
    return std::clamp(bytes, SerialSendLine::kMinRequest, SerialSendLine::kMaxRequest);
}

// The component's hang-up notice goes to the handler that was there before
// (if any) and then to the line; recognisable, so that it is put in once.
struct HangupChain {
    TNotifyEvent previous;
    std::weak_ptr<SerialSendLine> line;
    std::function<void(SerialSendLine &)> notify;
    void operator()(TObject *sender) const
    {
        if (previous)
            previous(sender);
        if (auto alive = line.lock())
            notify(*alive);
    }
};

} // namespace

SerialSendLine::SerialSendLine(TComm &comm, std::function<void()> onDrained, std::function<int64_t()> nowMs)
    : comm_(comm), onDrained_(std::move(onDrained)), nowMs_(nowMs ? std::move(nowMs) : SteadyNowMs),
      request_(FirstRequest(comm.BaudRate()))
{
}

void SerialSendLine::Track()
{
    if (!comm_.OnRequestHangup.target<HangupChain>()) {
        comm_.OnRequestHangup =
            HangupChain{comm_.OnRequestHangup, weak_from_this(), [](SerialSendLine &line) { line.WriterHungUp(); }};
    }
    if (tracking_)
        return;
    tracking_ = true;
    // Whatever plain sends queued before is not counted: the writer's next
    // idle notice may already have gone by unheard.
    outstanding_ = 0;
    std::weak_ptr<SerialSendLine> self = weak_from_this();
    comm_.OnSendDataEmpty = [self](TObject *) {
        if (auto line = self.lock())
            line->WriterIdle();
    };
}

void SerialSendLine::NoticeSessionChange()
{
    if (comm_.ComHandle() == session_)
        return;
    if (outstanding_ > 0)
        lost_ = true;
    outstanding_ = 0;
    session_ = comm_.ComHandle();
}

void SerialSendLine::Begin(bool watchDrain)
{
    if (watchDrain)
        Track();
    NoticeSessionChange();
    lost_ = false;
    hungUp_ = false;
}

bool SerialSendLine::Alive()
{
    NoticeSessionChange();
    return comm_.ComHandle() != nullptr && !hungUp_ && !lost_;
}

std::size_t SerialSendLine::Room()
{
    NoticeSessionChange();
    return outstanding_ < request_ ? request_ - outstanding_ : 0;
}

bool SerialSendLine::Drained()
{
    NoticeSessionChange();
    return outstanding_ == 0 && !lost_;
}

bool SerialSendLine::Write(const char *bytes, std::size_t count)
{
    NoticeSessionChange();
    for (std::size_t sent = 0; sent < count;) {
        const std::size_t part = std::min(kMaxSendData, count - sent);
        if (!comm_.SendData(bytes + sent, static_cast<uint16_t>(part)))
            return false;
        if (tracking_) {
            if (outstanding_ == 0)
                requestStartMs_ = nowMs_();
            outstanding_ += part;
            lastPart_ = comm_.WriteRequestsQueued();
        }
        sent += part;
    }
    return true;
}

void SerialSendLine::WriterIdle()
{
    if (outstanding_ > 0 && comm_.ComHandle() == session_) {
        // A notice the writer gave before the request's last part reached it:
        // the next one answers the request.
        if (comm_.WriteRequestsWritten() < lastPart_)
            return;
        const int64_t tookMs = nowMs_() - requestStartMs_;
        if (tookMs < kFastDrainMs && outstanding_ >= request_)
            request_ = std::min(request_ * 2, kMaxRequest);
        else if (tookMs > kSlowDrainMs)
            request_ = std::max(request_ / 2, kMinRequest);
    }
    outstanding_ = 0;
    if (onDrained_)
        onDrained_();
}

void SerialSendLine::WriterHungUp()
{
    hungUp_ = true;
    if (outstanding_ > 0)
        lost_ = true;
    outstanding_ = 0;
    if (onDrained_)
        onDrained_();
}
