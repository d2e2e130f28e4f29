#include "transfer/core/transfer_engine.h"

#include "transfer/core/file_side.h"

namespace transfer {

void TransferEngine::Received(const char *bytes, std::size_t n, TimePoint now)
{
    if (Finished() || n == 0)
        return;
    OnBytes(reinterpret_cast<const uint8_t *>(bytes), n, now);
}

void TransferEngine::Tick(TimePoint now)
{
    if (Finished() || now < deadline_)
        return;
    OnDeadline(now);
}

void TransferEngine::OutputWritten(std::size_t n)
{
    written_ += std::min(n, output_.size() - written_);
    if (written_ == output_.size()) {
        output_.clear();
        written_ = 0;
    }
}

std::string TransferEngine::TakeOutput()
{
    std::string out = output_.substr(written_);
    output_.clear();
    written_ = 0;
    return out;
}

void TransferEngine::Cancel(TimePoint now)
{
    if (Finished() || cancelling_)
        return;
    cancelling_ = true;
    OnCancel(now);
}

void TransferEngine::OnCancel(TimePoint) { Fail(Outcome::CancelledByUs, "已取消传输", true); }

void TransferEngine::LineLost(TimePoint)
{
    if (Finished())
        return;
    output_.clear();
    written_ = 0;
    Fail(Outcome::LineLost, "线路已断开，传输中止", false);
}

void TransferEngine::Complete(const std::string &reason)
{
    result_.outcome = Outcome::Completed;
    result_.reason = reason;
}

void TransferEngine::Fail(Outcome outcome, const std::string &reason, bool tellPeer)
{
    result_.outcome = outcome;
    result_.reason = reason;
    result_.lastWord = words_.Text();
    if (tellPeer) {
        // Bytes the line has begun to take must be followed by the rest of
        // their block, or the peer would read the CANs as block data.
        output_.resize(written_ > 0 ? output_.size() : 0);
        output_.append(kCancelBytes, static_cast<char>(kCan));
        output_.append(kCancelBytes, static_cast<char>(kBs));
    }
    OnFailed();
}

void TransferEngine::FailOnFile(const std::string &what, const std::string &file, int error, bool tellPeer)
{
    result_.file = file;
    result_.systemError = error;
    Fail(Outcome::FileError, what + "“" + file + "”：" + ErrorText(error), tellPeer);
}

void TransferEngine::Started(TimePoint now)
{
    if (!progress_.startedAt)
        progress_.startedAt = now;
}

std::string Seconds(std::chrono::milliseconds duration)
{
    const long long ms = duration.count();
    if (ms % 1000 == 0)
        return std::to_string(ms / 1000);
    return std::to_string(ms / 1000) + "." + std::to_string(ms % 1000 / 100);
}

} // namespace transfer
