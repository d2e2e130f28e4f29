// How steadily the GUI thread turns: the gaps between ticks of a 10 ms timer
// on it, from Start to Stop.
#pragma once

#include <vector>

#include <QElapsedTimer>
#include <QTimer>

class TickGaps {
public:
    TickGaps();
    void Start();
    void Stop();

    // Percentile (0..100) and largest gap in milliseconds; 0 without ticks.
    double PercentileMs(double percentile) const;
    double MaxMs() const;
    std::size_t Count() const { return gapsNs_.size(); }

private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 lastNs_ = 0;
    std::vector<qint64> gapsNs_;
};
