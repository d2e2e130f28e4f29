#include "bench/flood/tick_gaps.h"

#include <algorithm>
#include <cmath>

TickGaps::TickGaps()
{
    timer_.setInterval(10);
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
        const qint64 now = clock_.nsecsElapsed();
        gapsNs_.push_back(now - lastNs_);
        lastNs_ = now;
    });
}

void TickGaps::Start()
{
    gapsNs_.clear();
    gapsNs_.reserve(1 << 16);
    clock_.start();
    lastNs_ = 0;
    timer_.start();
}

void TickGaps::Stop()
{
    timer_.stop();
    // The time since the last tick counts too: a flood that ends inside a
    // long stall must not hide it.
    if (clock_.isValid())
        gapsNs_.push_back(clock_.nsecsElapsed() - lastNs_);
}

double TickGaps::PercentileMs(double percentile) const
{
    if (gapsNs_.empty())
        return 0;
    std::vector<qint64> sorted = gapsNs_;
    const std::size_t at =
        std::min(sorted.size() - 1, std::size_t(std::ceil(percentile / 100.0 * double(sorted.size())) - 1));
    std::nth_element(sorted.begin(), sorted.begin() + long(at), sorted.end());
    return double(sorted[at]) / 1e6;
}

double TickGaps::MaxMs() const
{
    return gapsNs_.empty() ? 0 : double(*std::max_element(gapsNs_.begin(), gapsNs_.end())) / 1e6;
}
