#include "send/core/repeat_gate.h"

void RepeatGate::Start()
{
    running_ = true;
    sent_ = 0;
    skipped_ = 0;
}

RepeatGate::Tick RepeatGate::OnTick(bool lineAlive)
{
    if (!running_)
        return Tick::Stop;
    if (!lineAlive) {
        running_ = false;
        return Tick::Stop;
    }
    if (pending_) {
        ++skipped_;
        return Tick::Skip;
    }
    ++sent_;
    return Tick::Send;
}

bool RepeatGate::SendEnded(bool left)
{
    pending_ = false;
    if (!left)
        running_ = false;
    return running_;
}
