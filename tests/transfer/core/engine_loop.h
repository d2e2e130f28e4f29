// Drives engines over real descriptors as the window will: write what an
// engine has for the line, poll, feed it what came, tick it when its
// deadline has come; on the steady clock.  Several engines (our sender and
// our receiver on the two ends of a pseudo-terminal) share one loop.
#pragma once

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <functional>
#include <vector>

#include "transfer/core/transfer_engine.h"

namespace transfertest {

struct EngineEnd {
    transfer::TransferEngine *engine;
    int fd; // non-blocking
};

// Runs until every engine has finished and written all its output, or limit
// has passed (false).  each runs after every turn (a test's Cancel, its
// pulled plug).  A read that ends (0: hung up) or fails, or a write that
// fails (EIO: the line is gone) tells the engine LineLost.
inline bool DriveEngines(const std::vector<EngineEnd> &ends, std::chrono::milliseconds limit,
                         const std::function<void()> &each = {})
{
    using transfer::Clock;
    const auto giveUp = Clock::now() + limit;
    char buffer[4096];
    for (;;) {
        bool done = true;
        for (const EngineEnd &end : ends) {
            if (!end.engine->Finished() || !end.engine->Output().empty())
                done = false;
        }
        if (done)
            return true;
        auto now = Clock::now();
        if (now >= giveUp)
            return false;

        std::vector<pollfd> fds;
        auto wake = giveUp;
        for (const EngineEnd &end : ends) {
            const bool writing = !end.engine->Output().empty();
            fds.push_back({end.fd, static_cast<short>(POLLIN | (writing ? POLLOUT : 0)), 0});
            wake = std::min(wake, end.engine->Deadline());
        }
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(wake - now).count() + 1;
        ::poll(fds.data(), fds.size(), static_cast<int>(std::clamp<long long>(wait, 0, 100)));

        for (std::size_t i = 0; i < ends.size(); ++i) {
            transfer::TransferEngine &engine = *ends[i].engine;
            const int fd = ends[i].fd;
            now = Clock::now();
            if (fds[i].revents & POLLIN) {
                const ssize_t n = ::read(fd, buffer, sizeof buffer);
                if (n > 0)
                    engine.Received(buffer, static_cast<std::size_t>(n), now);
                else if (n == 0 || (errno != EAGAIN && errno != EINTR))
                    engine.LineLost(now); // a terminal reads 0 only once hung up
            }
            if (now >= engine.Deadline())
                engine.Tick(now);
            const std::string_view out = engine.Output();
            if (!out.empty()) {
                const ssize_t n = ::write(fd, out.data(), out.size());
                if (n > 0)
                    engine.OutputWritten(static_cast<std::size_t>(n));
                else if (n < 0 && errno != EAGAIN && errno != EINTR) {
                    engine.LineLost(now);
                    engine.TakeOutput();
                }
            }
        }
        if (each)
            each();
    }
}

inline bool DriveEngine(transfer::TransferEngine &engine, int fd, std::chrono::milliseconds limit,
                        const std::function<void()> &each = {})
{
    return DriveEngines({{&engine, fd}}, limit, each);
}

} // namespace transfertest
