// One flood into a receive memo, measured the same way by every benchmark:
// Start just before the first byte goes out, Finish once every byte has
// reached the memo, then Report prints
//   rate        MB/s from Start until the memo shows the end, and MB per
//               second of this process's CPU time
//   memory      resident memory before, at its peak during the flood (any
//               backlog included) and at the end, growth per received byte
//   tick gaps   99th percentile and largest gap between ticks of a 10 ms
//               timer on the GUI thread during the flood
//   jumps       ctrl+Home and ctrl+End with a repaint, with all of it held
//   clipboard   ctrl+A ctrl+C and reading the paste back; time and peak
//   Text()      its time, and whether it hashes to what was sent
// with the goals each figure is held to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include <QElapsedTimer>

#include "bench/flood/flood_source.h"
#include "bench/flood/resident_memory.h"
#include "bench/flood/tick_gaps.h"

class TMemo;

class FloodRun {
public:
    FloodRun(TMemo &memo, FloodKind kind, std::size_t total);
    ~FloodRun();

    void Start();
    void Finish();

    double Seconds() const { return double(ns_) / 1e9; }
    double MBps() const { return double(total_) / 1e6 / Seconds(); }

    // rateGoal says how the rate is judged ("goal >= 200 MB/s: met"), or is
    // empty.  Returns whether the memo holds exactly what was sent.
    bool Report(uint64_t sentHash, const std::string &rateGoal);

private:
    TMemo &memo_;
    FloodKind kind_;
    std::size_t total_;
    std::unique_ptr<PeakMemoryPhase> memory_;
    TickGaps ticks_;
    QElapsedTimer clock_;
    qint64 ns_ = 0;
    double cpuStart_ = 0, cpu_ = 0;
    long startKiB_ = 0, peakKiB_ = 0, endKiB_ = 0;
};

class FloodWriter;
class QEventLoop;

// A flood that writer sends into run's memo: starts both, turns loop until it
// quits (the reader quits it once received reaches total; a give-up timer
// may quit it first), then stops both.  Returns whether all total bytes
// arrived, and says so when they did not.
bool RunWrittenFlood(FloodRun &run, FloodWriter &writer, QEventLoop &loop, const uint64_t &received, std::size_t total);

// "met" or "MISSED".
const char *Verdict(bool met);

// Returns once the memos' glyph warm-up (glyph_warmup.h), which takes the
// window's thread for a few seconds after the first show, has finished; the
// seconds waited.  A memo is shown for a while before data arrives.
double WaitForGlyphWarmup();
