#include "bench/flood/flood_run.h"

#include <cstdio>

#include <QEventLoop>

#include "bench/flood/flood_writer.h"

#include <sys/resource.h>

#include <cstdio>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QWidget>

#include "bench/flood/held_memo_probes.h"
#include "bench/flood/memo_view_mode.h"
#include "memo/view/glyph_warmup.h"
#include "memo/view/memo.h"

namespace {

// The goals a memo holding days of traffic is held to.
constexpr double kMaxGrowthText = 0.4;   // bytes of resident memory per byte received
constexpr double kMaxGrowthRandom = 1.1; // random bytes do not compress
constexpr double kMaxP99GapMs = 16;
constexpr double kMaxGapMs = 33;
constexpr double kMaxJumpMs = 50;

double CpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double MiB(long kib) { return double(kib) / 1024.0; }

} // namespace

const char *Verdict(bool met) { return met ? "met" : "MISSED"; }

double WaitForGlyphWarmup()
{
    QElapsedTimer waited;
    waited.start();
    while (glyphwarmup::Busy())
        QCoreApplication::processEvents();
    return double(waited.nsecsElapsed()) / 1e9;
}

FloodRun::FloodRun(TMemo &memo, FloodKind kind, std::size_t total) : memo_(memo), kind_(kind), total_(total)
{
    const std::string mode = ApplyMemoViewMode(memo);
    if (!mode.empty())
        std::printf("  memo view: %s (DC_BENCH_MEMO_VIEW)\n", mode.c_str());
    std::printf("  glyph warm-up %.1f s before the flood\n", WaitForGlyphWarmup());
}

FloodRun::~FloodRun() = default;

void FloodRun::Start()
{
    memory_ = std::make_unique<PeakMemoryPhase>();
    startKiB_ = memory_->StartKiB();
    ticks_.Start();
    cpuStart_ = CpuSeconds();
    clock_.start();
}

void FloodRun::Finish()
{
    // Reading the length makes a memo that shows appends later show them now.
    memo_.GetTextLen();
    memo_.Widget()->repaint();
    ns_ = clock_.nsecsElapsed();
    cpu_ = CpuSeconds() - cpuStart_;
    ticks_.Stop();
    peakKiB_ = memory_->PeakKiB();
    endKiB_ = ResidentKiB();
    if (!memory_->KernelPeakReset())
        std::printf("  (the kernel's peak could not be reset: peaks are sampled every 3 ms)\n");
    memory_.reset();
}

bool FloodRun::Report(uint64_t sentHash, const std::string &rateGoal)
{
    const double bytes = double(total_);
    std::printf("  rate          %8.1f MB/s (%.2f s; %.1f MB per CPU second of the process)%s%s\n", MBps(), Seconds(),
                bytes / 1e6 / cpu_, rateGoal.empty() ? "" : "  ", rateGoal.c_str());

    const double growth = double(peakKiB_ - startKiB_) * 1024.0 / bytes;
    const double maxGrowth = kind_ == FloodKind::Random ? kMaxGrowthRandom : kMaxGrowthText;
    std::printf("  memory        before %.1f MiB, peak %.1f MiB, end %.1f MiB: peak growth %.3f B per byte "
                "(end %.3f)  goal <= %.1f: %s\n",
                MiB(startKiB_), MiB(peakKiB_), MiB(endKiB_), growth, double(endKiB_ - startKiB_) * 1024.0 / bytes,
                maxGrowth, Verdict(growth <= maxGrowth));

    const double p99 = ticks_.PercentileMs(99), worst = ticks_.MaxMs();
    std::printf("  tick gaps     p99 %.1f ms, max %.1f ms over %zu ticks of a 10 ms timer  goals <= %.0f / <= %.0f "
                "ms: %s / %s\n",
                p99, worst, ticks_.Count(), kMaxP99GapMs, kMaxGapMs, Verdict(p99 <= kMaxP99GapMs),
                Verdict(worst <= kMaxGapMs));
    std::fflush(stdout);

    const long textLength = memo_.GetTextLen();
    const JumpFigures jumps = MeasureJumps(memo_);
    std::printf("  jumps         to start %.1f ms (caret at %d), to end %.1f ms (caret at %d of %ld); worst of %d: "
                "%.1f / %.1f ms%s  goal < %.0f ms: %s\n",
                jumps.firstHomeMs, jumps.caretAfterHome, jumps.firstEndMs, jumps.caretAfterEnd, textLength,
                jumps.rounds, jumps.worstHomeMs, jumps.worstEndMs, jumps.shown ? "" : " (THE MEMO WAS NOT SHOWN)",
                kMaxJumpMs, Verdict(std::max(jumps.worstHomeMs, jumps.worstEndMs) < kMaxJumpMs));
    std::fflush(stdout);

    const ClipboardFigures clip = MeasureClipboard(memo_);
    std::printf("  clipboard     ctrl+A %.1f ms, ctrl+C %.1f ms; paste text() %.1f ms (%lld characters), "
                "data(\"text/plain\") %.1f ms (%lld bytes); peak %.1f MiB (+%.1f MiB, %.2f B per byte)\n",
                clip.selectAllMs, clip.copyMs, clip.pasteTextMs, clip.pastedChars, clip.pastePlainMs, clip.pastedBytes,
                MiB(clip.peakKiB), MiB(clip.peakKiB - clip.startKiB),
                double(clip.peakKiB - clip.startKiB) * 1024.0 / bytes);
    std::fflush(stdout);

    const TextFigures text = MeasureText(memo_);
    const bool intact = text.bytes == total_ && text.hash == sentHash;
    std::printf("  Text()        %.1f ms, %zu of %zu bytes, hash %016llx, sent %016llx: %s\n", text.ms, text.bytes,
                total_, static_cast<unsigned long long>(text.hash), static_cast<unsigned long long>(sentHash),
                intact ? "intact" : "DIFFERS");
    std::fflush(stdout);
    return intact;
}

bool RunWrittenFlood(FloodRun &run, FloodWriter &writer, QEventLoop &loop, const uint64_t &received, std::size_t total)
{
    run.Start();
    writer.Start();
    loop.exec();
    run.Finish();
    writer.Stop();
    writer.Join();
    if (received >= total)
        return true;
    std::printf("  GAVE UP after %.0f s with %llu of %zu bytes received\n", run.Seconds(),
                static_cast<unsigned long long>(received), total);
    return false;
}
