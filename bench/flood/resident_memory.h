// Resident memory of this process: now, and the peak over a phase.  The
// kernel's own peak (VmHWM) is reset at the start of a phase where
// /proc/self/clear_refs allows it; a thread samples VmRSS every few
// milliseconds as well, so a peak is caught even where the reset is refused
// or the GUI thread is too busy to look.
#pragma once

#include <atomic>
#include <thread>

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM"); -1 if missing.
long StatusKiB(const char *field);
inline long ResidentKiB() { return StatusKiB("VmRSS"); }

class PeakMemoryPhase {
public:
    // Starts the phase: resets the kernel's peak and starts sampling.
    PeakMemoryPhase();
    ~PeakMemoryPhase();
    PeakMemoryPhase(const PeakMemoryPhase &) = delete;
    PeakMemoryPhase &operator=(const PeakMemoryPhase &) = delete;

    long StartKiB() const { return startKiB_; }
    // The highest resident memory since the phase started.
    long PeakKiB() const;
    // Whether the kernel's peak could be reset (otherwise only samples count).
    bool KernelPeakReset() const { return kernelReset_; }

private:
    long startKiB_;
    bool kernelReset_;
    std::atomic<long> sampledKiB_;
    std::atomic<bool> stop_{false};
    std::thread sampler_;
};
