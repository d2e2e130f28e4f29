#include "bench/flood/stream_hash.h"

#include <cstring>

namespace {

constexpr uint64_t P1 = 11400714785074694791ULL;
constexpr uint64_t P2 = 14029467366897019727ULL;
constexpr uint64_t P3 = 1609587929392839161ULL;
constexpr uint64_t P4 = 9650029242287828579ULL;
constexpr uint64_t P5 = 2870177450012600261ULL;

inline uint64_t Rotl(uint64_t x, int r) { return (x << r) | (x >> (64 - r)); }

inline uint64_t Read64(const unsigned char *p)
{
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v; // little-endian machines only, as these are
}

inline uint32_t Read32(const unsigned char *p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

inline uint64_t Round(uint64_t acc, uint64_t input)
{
    acc += input * P2;
    acc = Rotl(acc, 31);
    return acc * P1;
}

inline uint64_t Merge(uint64_t acc, uint64_t lane)
{
    acc ^= Round(0, lane);
    return acc * P1 + P4;
}

inline void Stripe(uint64_t *lanes, const unsigned char *p)
{
    lanes[0] = Round(lanes[0], Read64(p));
    lanes[1] = Round(lanes[1], Read64(p + 8));
    lanes[2] = Round(lanes[2], Read64(p + 16));
    lanes[3] = Round(lanes[3], Read64(p + 24));
}

} // namespace

StreamHash::StreamHash(uint64_t seed) : seed_(seed), lanes_{seed + P1 + P2, seed + P2, seed, seed - P1} {}

void StreamHash::Add(const void *bytes, std::size_t count)
{
    auto p = static_cast<const unsigned char *>(bytes);
    length_ += count;
    if (held_ + count < 32) {
        std::memcpy(stripe_ + held_, p, count);
        held_ += count;
        return;
    }
    if (held_) {
        const std::size_t take = 32 - held_;
        std::memcpy(stripe_ + held_, p, take);
        Stripe(lanes_, stripe_);
        p += take;
        count -= take;
        held_ = 0;
    }
    for (; count >= 32; p += 32, count -= 32)
        Stripe(lanes_, p);
    std::memcpy(stripe_, p, count);
    held_ = count;
}

uint64_t StreamHash::Value() const
{
    uint64_t h;
    if (length_ >= 32) {
        h = Rotl(lanes_[0], 1) + Rotl(lanes_[1], 7) + Rotl(lanes_[2], 12) + Rotl(lanes_[3], 18);
        for (uint64_t lane : lanes_)
            h = Merge(h, lane);
    } else {
        h = seed_ + P5;
    }
    h += length_;
    const unsigned char *p = stripe_;
    std::size_t left = held_;
    for (; left >= 8; p += 8, left -= 8) {
        h ^= Round(0, Read64(p));
        h = Rotl(h, 27) * P1 + P4;
    }
    if (left >= 4) {
        h ^= uint64_t(Read32(p)) * P1;
        h = Rotl(h, 23) * P2 + P3;
        p += 4;
        left -= 4;
    }
    for (; left > 0; ++p, --left) {
        h ^= *p * P5;
        h = Rotl(h, 11) * P1;
    }
    h ^= h >> 33;
    h *= P2;
    h ^= h >> 29;
    h *= P3;
    h ^= h >> 32;
    return h;
}

uint64_t StreamHash::Of(const void *bytes, std::size_t count, uint64_t seed)
{
    StreamHash hash(seed);
    hash.Add(bytes, count);
    return hash.Value();
}
