#include "bench/flood/flood_producer.h"

#include <chrono>
#include <cstring>

#include "bench/flood/stream_hash.h"

FloodProducer::FloodProducer(FloodKind kind, std::size_t total, std::size_t chunk, std::size_t ringChunks)
    : source_(kind), chunk_(chunk), chunks_(total / chunk), ring_(ringChunks), buffer_(chunk * ringChunks, '\0')
{
}

FloodProducer::~FloodProducer()
{
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
}

void FloodProducer::Start()
{
    thread_ = std::thread([this] {
        StreamHash hash;
        for (std::size_t i = 0; i < chunks_; ++i) {
            while (i - takenShared_.load(std::memory_order_acquire) >= ring_) {
                if (stop_)
                    return;
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
            char *slot = buffer_.data() + (i % ring_) * chunk_;
            source_.Fill(slot, chunk_);
            hash.Add(slot, chunk_);
            made_.store(i + 1, std::memory_order_release);
        }
        hash_ = hash.Value();
    });
}

const char *FloodProducer::Peek()
{
    if (taken_ >= made_.load(std::memory_order_acquire))
        return nullptr;
    return buffer_.data() + (taken_ % ring_) * chunk_;
}

void FloodProducer::Release() { takenShared_.store(++taken_, std::memory_order_release); }

uint64_t FloodProducer::Hash()
{
    if (thread_.joinable())
        thread_.join();
    return hash_;
}
