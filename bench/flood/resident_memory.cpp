#include "bench/flood/resident_memory.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

long StatusKiB(const char *field)
{
    FILE *f = std::fopen("/proc/self/status", "r");
    if (!f)
        return -1;
    char line[256];
    long kib = -1;
    const std::size_t n = std::strlen(field);
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, field, n) == 0 && line[n] == ':') {
            kib = std::strtol(line + n + 1, nullptr, 10);
            break;
        }
    std::fclose(f);
    return kib;
}

namespace {

// VmRSS from /proc/self/statm: cheaper to read than the status file.
long StatmResidentKiB()
{
    const int fd = open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    char text[128] = {};
    const ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    if (n <= 0)
        return -1;
    char *end = nullptr;
    std::strtol(text, &end, 10); // size
    const long pages = std::strtol(end, nullptr, 10);
    return pages * (sysconf(_SC_PAGESIZE) / 1024);
}

bool ResetKernelPeak()
{
    const int fd = open("/proc/self/clear_refs", O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = write(fd, "5", 1) == 1;
    close(fd);
    return ok;
}

} // namespace

PeakMemoryPhase::PeakMemoryPhase() : startKiB_(ResidentKiB()), kernelReset_(ResetKernelPeak()), sampledKiB_(startKiB_)
{
    sampler_ = std::thread([this] {
        while (!stop_.load(std::memory_order_relaxed)) {
            const long now = StatmResidentKiB();
            if (now > sampledKiB_.load(std::memory_order_relaxed))
                sampledKiB_.store(now, std::memory_order_relaxed);
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
        }
    });
}

PeakMemoryPhase::~PeakMemoryPhase()
{
    stop_ = true;
    sampler_.join();
}

long PeakMemoryPhase::PeakKiB() const
{
    long peak = std::max(sampledKiB_.load(), ResidentKiB());
    if (kernelReset_)
        peak = std::max(peak, StatusKiB("VmHWM"));
    return peak;
}
