// The one way tests wait: for a condition, bounded.  Qt-free, header-only, so
// that the Qt-free tests (and the ThreadSanitizer build) use it too; the Qt
// variant, which turns the event loop between checks, is in qt_wait_until.h.
#pragma once

#include <chrono>
#include <thread>

namespace dctest {

// Reached only when something is wrong, even on a loaded machine under a
// sanitizer; a wait whose condition comes true returns at once.
constexpr std::chrono::milliseconds kWaitTimeout{20000};

// Checks done() until it holds or timeout has passed, calling between checks
// step(), which does one turn of the work that makes done() come true (pumps
// messages, turns an event loop) or just lets time pass; returns done().
template <typename Done, typename Step>
bool WaitUntil(Done &&done, std::chrono::milliseconds timeout, Step &&step)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return done();
        step();
    }
    return true;
}

// The same, checking every millisecond while other threads do the work.
template <typename Done>
bool WaitUntil(Done &&done, std::chrono::milliseconds timeout = kWaitTimeout)
{
    return WaitUntil(done, timeout, [] { std::this_thread::sleep_for(std::chrono::milliseconds(1)); });
}

} // namespace dctest
