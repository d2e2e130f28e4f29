#include "line/core/reopen_watcher.h"

#include <algorithm>

void ReopenWatcher::Opened(const std::string &path)
{
    path_ = path;
    device_ = probe_.RealPath(path);
}

void ReopenWatcher::Lost(TimePoint now)
{
    const bool soonAfterReopen = everReopened_ && now - lastReopen_ < kSettleTime;
    holdOff_ = soonAfterReopen ? std::min(holdOff_ * 2, kLongestHoldOff) : kFirstHoldOff;
    watching_ = true;
    seenGone_ = false;
    returned_ = false;
    holdOffEnd_ = now + holdOff_;
    retryAt_ = now;
    Look();
}

// False while the device's name leads nowhere.  A name that led nowhere and
// leads somewhere again, or leads to another node, is the device's return.
bool ReopenWatcher::Look()
{
    const std::string device = probe_.RealPath(path_);
    if (device.empty()) {
        seenGone_ = returned_ = true;
        return false;
    }
    if (device != device_)
        returned_ = true;
    return true;
}

bool ReopenWatcher::ShouldReopen(TimePoint now)
{
    if (!watching_ || !Look())
        return false;
    return now >= retryAt_ && (returned_ || now >= holdOffEnd_);
}

void ReopenWatcher::ReopenFailed(TimePoint now)
{
    if (watching_)
        retryAt_ = now + kRetryDelay;
}

void ReopenWatcher::Reopened(TimePoint now)
{
    watching_ = false;
    device_ = probe_.RealPath(path_);
    everReopened_ = true;
    lastReopen_ = now;
}

void ReopenWatcher::Stop()
{
    watching_ = false;
    everReopened_ = false;
    holdOff_ = kFirstHoldOff;
}
