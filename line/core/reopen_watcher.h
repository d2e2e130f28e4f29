// Watches for a lost serial device to come back, so that the panel reopens
// it.  After Lost, the window asks ShouldReopen every kPollInterval; it says
// yes as soon as the device's name leads somewhere again after it led nowhere
// (an adapter plugged back in, a pseudo-terminal's link made anew), or leads
// to another device node than the one that was lost, so the reopen follows
// the return within a poll.  A reopen that fails (the device not yet given its
// permissions, another program quicker) is tried again after kRetryDelay.
//
// A device whose name still leads to the same node (the port hung up, the
// device stayed) is reopened only after a hold-off: 1 s, doubled for each
// loss that follows a reopen within kSettleTime, up to 30 s, so that a device
// that keeps failing does not cycle the port many times a second.
//
// Times come from the caller (the steady clock in the window, a fake one in
// tests); the file system from the probe.
#pragma once

#include <chrono>
#include <string>

#include "line/core/device_probe.h"

class ReopenWatcher {
public:
    using Clock = std::chrono::steady_clock;
    using TimePoint = Clock::time_point;

    static constexpr std::chrono::milliseconds kPollInterval{200};
    static constexpr std::chrono::milliseconds kRetryDelay{500};
    static constexpr std::chrono::seconds kFirstHoldOff{1};
    static constexpr std::chrono::seconds kLongestHoldOff{30};
    static constexpr std::chrono::seconds kSettleTime{10};

    // The probe must outlive the watcher.
    explicit ReopenWatcher(const DeviceProbe &probe) : probe_(probe) {}

    // The port is being opened under path (the device's stable name), while
    // the device is there: notes the node it leads to.
    void Opened(const std::string &path);
    // The device opened last was lost at now: watching starts, with a look.
    void Lost(TimePoint now);
    // Looks for the device; true when a reopen is to be tried now.
    bool ShouldReopen(TimePoint now);
    void ReopenFailed(TimePoint now);
    // The device is open again: watching ends.  Notes its node as Opened does.
    void Reopened(TimePoint now);
    // The operator closed the port: watching ends, the hold-off starts over.
    void Stop();

    bool Watching() const { return watching_; }
    const std::string &Path() const { return path_; }
    // The device's name led nowhere at some look since the loss.
    bool SeenGone() const { return seenGone_; }

private:
    bool Look();

    const DeviceProbe &probe_;
    bool watching_ = false;
    std::string path_;
    std::string device_; // the node path led to when it was opened
    bool seenGone_ = false;
    bool returned_ = false;
    TimePoint holdOffEnd_{};
    TimePoint retryAt_{};
    std::chrono::seconds holdOff_ = kFirstHoldOff;
    bool everReopened_ = false;
    TimePoint lastReopen_{};
};
