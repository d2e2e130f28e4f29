// The process's descriptors, in one place: the limit raised at start, how
// many more may be opened before it, so that a server can stop taking
// connections while a reserve is left for the window (its display connection,
// the clipboard) and the serial port, and a few spares held back for the
// moment the process runs out anyway.
#pragma once

#include <vector>

// Descriptors left free by default: a window needs a few to draw, a message
// box a few more, the clipboard and a serial port one each.
constexpr int kDefaultDescriptorReserve = 64;

// Descriptors held back for the moment the process runs out anyway.
constexpr int kDefaultSpareDescriptors = 8;

// Raises the soft RLIMIT_NOFILE to the hard limit, before anything opens
// descriptors: a desktop session starts programs at 1024, which a server with
// many clients soon uses up.  Returns the soft limit now in force.
long RaiseDescriptorLimit();
// The soft RLIMIT_NOFILE.
long SoftDescriptorLimit();
// The descriptors open in this process now (/proc/self/fd); the limit when
// none is left to read the list with.
long OpenDescriptorCount();

// Kept cheaply: an exact count is taken only near the limit and now and then;
// in between, the descriptors the owner took and gave back are added up.
class DescriptorBudget {
public:
    explicit DescriptorBudget(int reserve = kDefaultDescriptorReserve) : reserve_(reserve) {}

    void SetReserve(int reserve) { reserve_ = reserve < 0 ? 0 : reserve; }
    int Reserve() const { return reserve_; }

    // True when one more descriptor still leaves Reserve free.
    bool MayTakeOne();
    // The owner opened one, or closed one.
    void Took();
    void Gave();
    // Something else changed the count: the next question counts again.
    void Invalidate() { open_ = -1; }

private:
    int reserve_;
    long open_ = -1; // estimate; -1 when not counted yet
    int changesSinceCount_ = 0;
};

// A few descriptors (on /dev/null) held back: when the process runs out of
// descriptors anyway, releasing them leaves room to show why.
class SpareDescriptors {
public:
    // Room for count is made here, so that holding and releasing never allocate.
    explicit SpareDescriptors(int count = kDefaultSpareDescriptors);
    ~SpareDescriptors() { Release(); }
    SpareDescriptors(const SpareDescriptors &) = delete;
    SpareDescriptors &operator=(const SpareDescriptors &) = delete;

    // Opens as many of them as it can, up to the count.
    void Hold();
    void Release();
    int Held() const { return static_cast<int>(fds_.size()); }

private:
    const int count_;
    std::vector<int> fds_;
};
