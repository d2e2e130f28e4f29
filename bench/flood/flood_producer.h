// Makes a flood's chunks on a thread of its own, ahead of whoever takes
// them, and hashes them as they are made, so that the taker's thread spends
// its time on the path being measured.  The ring of chunks is allocated and
// touched when the producer is made: it belongs to the baseline memory.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <thread>
#include <vector>

#include "bench/flood/flood_source.h"

class FloodProducer {
public:
    FloodProducer(FloodKind kind, std::size_t total, std::size_t chunk, std::size_t ringChunks = 4096);
    ~FloodProducer();
    FloodProducer(const FloodProducer &) = delete;
    FloodProducer &operator=(const FloodProducer &) = delete;

    void Start();
    // The next chunk, or nullptr when none is ready yet; Release it when done.
    const char *Peek();
    void Release();
    // Everything has been taken.
    bool Done() const { return taken_ == chunks_; }
    // The hash of the whole stream, once the producer has made all of it.
    uint64_t Hash();

private:
    FloodSource source_;
    std::size_t chunk_, chunks_, ring_;
    std::vector<char> buffer_;
    std::atomic<std::size_t> made_{0};
    std::atomic<std::size_t> takenShared_{0};
    std::size_t taken_ = 0; // the taker's own count
    std::atomic<bool> stop_{false};
    uint64_t hash_ = 0;
    std::thread thread_;
};
