#include "console/reopen_watcher.h"

#include <algorithm>

void ReopenWatcher::Lost(const std::string &path, TimePoint now)
{
    const bool soonAfterReopen = everReopened_ && now - lastReopen_ < kSettleTime;
    holdOff_ = soonAfterReopen ? std::min(holdOff_ * 2, kLongestHoldOff) : kFirstHoldOff;
    watching_ = true;
    path_ = path;
    seenGone_ = false;
    notBefore_ = now + holdOff_;
}

bool ReopenWatcher::ShouldReopen(TimePoint now)
{
    if (!watching_)
        return false;
    if (!probe_.Exists(path_)) {
        // Gone: its return is what is waited for, without a hold-off.
        seenGone_ = true;
        notBefore_ = now;
        return false;
    }
    return now >= notBefore_;
}

void ReopenWatcher::ReopenFailed(TimePoint now)
{
    if (watching_)
        notBefore_ = now + kRetryDelay;
}

void ReopenWatcher::Reopened(TimePoint now)
{
    watching_ = false;
    everReopened_ = true;
    lastReopen_ = now;
}

void ReopenWatcher::Stop()
{
    watching_ = false;
    everReopened_ = false;
    holdOff_ = kFirstHoldOff;
}
