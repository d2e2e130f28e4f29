// The far end of a flood: a thread that makes the stream (bench/flood/
// flood_source.h) and writes it to a descriptor in fixed-size writes, hashing
// what it sends.  Works on blocking and non-blocking descriptors; a socket's
// peer going away must not kill the process, so SIGPIPE is ignored here.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <thread>

#include "bench/flood/flood_source.h"

class FloodWriter {
public:
    FloodWriter(int fd, FloodKind kind, std::size_t total, std::size_t chunk = 4096);
    ~FloodWriter();
    FloodWriter(const FloodWriter &) = delete;
    FloodWriter &operator=(const FloodWriter &) = delete;

    void Start();
    // Makes the thread give up at its next wait for room.
    void Stop() { stop_ = true; }
    void Join();

    // After Join: the hash of what was written, how much, and the first error.
    uint64_t Hash() const { return hash_; }
    std::size_t Written() const { return written_; }
    bool Complete() const { return written_ == total_; }
    int Error() const { return error_; }

private:
    bool WriteAll(const char *bytes, std::size_t count);

    int fd_;
    FloodSource source_;
    std::size_t total_, chunk_;
    std::atomic<bool> stop_{false};
    uint64_t hash_ = 0;
    std::size_t written_ = 0;
    int error_ = 0;
    std::thread thread_;
};
