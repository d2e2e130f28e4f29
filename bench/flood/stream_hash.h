// A 64-bit hash of a byte stream that does not depend on how the stream was
// cut into pieces: XXH64, fast enough (several GB/s) to run beside a flood
// without slowing it.
#pragma once

#include <cstddef>
#include <cstdint>

class StreamHash {
public:
    explicit StreamHash(uint64_t seed = 0);

    void Add(const void *bytes, std::size_t count);
    // The hash of everything added so far; adding may go on afterwards.
    uint64_t Value() const;
    uint64_t Length() const { return length_; }

    static uint64_t Of(const void *bytes, std::size_t count, uint64_t seed = 0);

private:
    uint64_t seed_;
    uint64_t lanes_[4];
    unsigned char stripe_[32];
    std::size_t held_ = 0; // bytes waiting in stripe_
    uint64_t length_ = 0;
};
