#include "send/core/send_queue.h"

#include <algorithm>
#include <cstring>
#include <limits>

SendQueue::SendQueue(SendTimer &timer) : timer_(timer) {}

SendQueue::~SendQueue() { timer_.Stop(); }

SendQueue::JobId SendQueue::Add(SendRequest request)
{
    Job job;
    job.id = nextId_++;
    job.total = request.source ? request.source->Size() : 0;
    job.request = std::move(request);
    const JobId id = job.id;
    jobs_.push_back(std::move(job));
    Pump();
    return id;
}

bool SendQueue::Holds(JobId id) const
{
    return std::any_of(jobs_.begin(), jobs_.end(), [id](const Job &job) { return job.id == id; });
}

void SendQueue::Cancel(JobId id)
{
    if (jobs_.empty())
        return;
    if (jobs_.front().id == id) {
        Finish(SendOutcome::Cancelled);
        Pump();
        return;
    }
    for (auto it = jobs_.begin() + 1; it != jobs_.end(); ++it) {
        if (it->id != id)
            continue;
        Job job = std::move(*it);
        jobs_.erase(it);
        if (job.request.onEnd)
            job.request.onEnd(SendOutcome::Cancelled, std::string(), 0);
        return;
    }
}

void SendQueue::CancelAll()
{
    while (!jobs_.empty())
        Cancel(jobs_.back().id);
}

void SendQueue::TimerFired()
{
    if (wait_ == Wait::Delay)
        wait_ = Wait::None;
    Pump();
}

void SendQueue::Pump()
{
    // A callback or a line may call back in; the outer call goes on for it.
    if (pumping_) {
        pumpAgain_ = true;
        return;
    }
    struct Reset {
        bool &flag;
        ~Reset() { flag = false; }
    } reset{pumping_};
    pumping_ = true;
    do {
        pumpAgain_ = false;
        while (Step()) {
        }
    } while (pumpAgain_);
}

void SendQueue::ResetFrontState()
{
    wait_ = Wait::None;
    afterDrain_ = AfterDrain::Continue;
    pendingDelayMs_ = 0;
    bufferStart_ = bufferEnd_ = 0;
}

void SendQueue::Finish(SendOutcome outcome, std::string error)
{
    Job job = std::move(jobs_.front());
    jobs_.pop_front();
    ResetFrontState();
    timer_.Stop();
    if (job.request.onEnd)
        job.request.onEnd(outcome, error, job.sent);
}

void SendQueue::WaitForDrain(AfterDrain after, int delayMs)
{
    wait_ = Wait::Drain;
    afterDrain_ = after;
    pendingDelayMs_ = delayMs;
}

bool SendQueue::StepWaiting(Job &job)
{
    if (wait_ == Wait::Delay)
        return false; // TimerFired goes on
    SendLine &line = *job.request.line;
    if (!line.Drained()) {
        if (!line.Alive()) {
            Finish(SendOutcome::LineClosed);
            return true;
        }
        timer_.Start(kAlivePollMs);
        return false;
    }
    timer_.Stop();
    wait_ = Wait::None;
    switch (afterDrain_) {
    case AfterDrain::Continue:
        return true;
    case AfterDrain::Delay:
        wait_ = Wait::Delay;
        timer_.Start(pendingDelayMs_);
        return false;
    case AfterDrain::Finish:
        Finish(SendOutcome::Sent);
        return true;
    }
    return true;
}

// Moves what is left of the buffer to its start and reads after it.
bool SendQueue::FillBuffer(Job &job)
{
    if (buffer_.size() < kChunkBytes)
        buffer_.resize(kChunkBytes);
    const std::size_t left = bufferEnd_ - bufferStart_;
    if (left > 0 && bufferStart_ > 0)
        std::memmove(buffer_.data(), buffer_.data() + bufferStart_, left);
    bufferStart_ = 0;
    bufferEnd_ = left;
    const long n = job.request.source->Read(buffer_.data() + bufferEnd_, buffer_.size() - bufferEnd_);
    if (n < 0)
        return false;
    if (n == 0)
        job.sourceEnded = true;
    bufferEnd_ += static_cast<std::size_t>(n);
    return true;
}

bool SendQueue::Step()
{
    if (jobs_.empty())
        return false;
    Job &job = jobs_.front();
    if (!job.begun) {
        job.begun = true;
        const SendRequest &r = job.request;
        r.line->Begin(r.metered || r.untilLeft || r.pacing.Active());
    }
    if (wait_ != Wait::None)
        return StepWaiting(job);

    SendLine &line = *job.request.line;
    const bool paced = job.request.pacing.Active();
    const bool metered = paced || job.request.metered;

    // A plain send held in memory goes to the line whole, as one hand-over.
    std::string whole;
    if (!metered && !job.sourceEnded && job.request.source->TakeAll(&whole)) {
        job.sourceEnded = true;
        if (!whole.empty()) {
            bool taken = false;
            try {
                taken = line.Write(whole.data(), whole.size());
            } catch (...) {
                Finish(SendOutcome::SendFailed);
                throw;
            }
            if (!taken) {
                Finish(line.Alive() ? SendOutcome::SendFailed : SendOutcome::LineClosed);
                return true;
            }
            job.sent += whole.size();
            if (job.request.onProgress)
                job.request.onProgress(job.sent, job.total);
            return true;
        }
    }

    const std::size_t held = bufferEnd_ - bufferStart_;
    if (held == 0 && job.sourceEnded) {
        if (job.request.untilLeft) {
            WaitForDrain(AfterDrain::Finish);
            return StepWaiting(job);
        }
        Finish(SendOutcome::Sent);
        return true;
    }
    PacedPiece piece{};
    if (held > 0)
        piece = NextPacedPiece(buffer_.data() + bufferStart_, held, !job.sourceEnded, job.request.pacing);
    if (piece.length == 0) { // nothing at hand, or a CR waiting for its partner
        if (!FillBuffer(job))
            Finish(SendOutcome::ReadFailed, job.request.source->Error());
        return true;
    }

    const std::size_t room = metered ? line.Room() : std::numeric_limits<std::size_t>::max();
    if (room == 0) {
        WaitForDrain(AfterDrain::Continue);
        return StepWaiting(job);
    }
    const std::size_t length = std::min(piece.length, room);
    const int delayMs = length == piece.length ? piece.delayMs : 0;
    bool taken = false;
    try {
        taken = line.Write(buffer_.data() + bufferStart_, length);
    } catch (...) {
        Finish(SendOutcome::SendFailed);
        throw;
    }
    if (!taken) {
        Finish(line.Alive() ? SendOutcome::SendFailed : SendOutcome::LineClosed);
        return true;
    }
    bufferStart_ += length;
    job.sent += length;
    if (delayMs > 0)
        WaitForDrain(AfterDrain::Delay, delayMs);
    if (job.request.onProgress)
        job.request.onProgress(job.sent, job.total);
    return true;
}
