// How many more descriptors the process may open before its soft limit, so
// that a server can stop taking connections while a reserve is left for the
// window (its display connection, the clipboard) and the serial port.
#pragma once

// Descriptors left free by default: a window needs a few to draw, a message
// box a few more, the clipboard and a serial port one each.
constexpr int kDefaultDescriptorReserve = 64;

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
