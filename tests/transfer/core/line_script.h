// What the engine tests say to an engine and read back from it, on a fake
// clock: blocks built and taken apart, the clock moved from deadline to
// deadline.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "transfer/core/block.h"
#include "transfer/core/protocol.h"
#include "transfer/core/transfer_engine.h"

namespace transfertest {

// A block as the peer would send it.
inline std::string MakeBlock(uint8_t number, const std::string &data, std::size_t size, transfer::Check check,
                             uint8_t pad = transfer::kPad)
{
    std::string out;
    transfer::AppendBlock(out, number, reinterpret_cast<const uint8_t *>(data.data()), data.size(), size, check, pad);
    return out;
}

// What an engine put on the line, read back item by item.
struct LineItem {
    enum Kind { Block, Byte } kind;
    uint8_t byte = 0;    // Byte: the byte; Block: SOH or STX
    uint8_t number = 0;  // Block
    std::string data;    // Block: the data, padding included
    bool intact = false; // Block: number pair and check hold
};

inline std::vector<LineItem> ReadLine(const std::string &out, transfer::Check check)
{
    std::vector<LineItem> items;
    std::size_t at = 0;
    while (at < out.size()) {
        const auto lead = static_cast<uint8_t>(out[at]);
        const std::size_t size = transfer::DataSizeOf(lead);
        const std::size_t whole = transfer::BlockBytes(size, check);
        if (size == 0 || at + whole > out.size()) {
            items.push_back({LineItem::Byte, lead, 0, {}, false});
            ++at;
            continue;
        }
        const auto *block = reinterpret_cast<const uint8_t *>(out.data() + at);
        items.push_back(
            {LineItem::Block, lead, block[1], out.substr(at + 3, size), transfer::BlockIntact(block, whole, check)});
        at += whole;
    }
    return items;
}

// The cancel an engine sends: CAN CAN ... and as many backspaces.
inline std::string CancelBytes()
{
    return std::string(transfer::kCancelBytes, static_cast<char>(transfer::kCan)) +
           std::string(transfer::kCancelBytes, static_cast<char>(transfer::kBs));
}

inline std::string Bytes(std::initializer_list<uint8_t> bytes) { return std::string(bytes.begin(), bytes.end()); }

// A fake steady clock; starts far from zero so that no time is ever "before".
struct FakeClock {
    transfer::TimePoint now{std::chrono::hours(1000)};
    void Advance(std::chrono::milliseconds d) { now += d; }
};

// Lets time pass for engine: ticks it at each deadline that falls within d,
// collecting what it sends; the clock ends d later.
inline std::string LetTimePass(transfer::TransferEngine &engine, FakeClock &clock, std::chrono::milliseconds d)
{
    const transfer::TimePoint end = clock.now + d;
    std::string out;
    // Bounded: an engine whose deadline stood still would loop here.
    for (int turns = 0; turns < 100000 && !engine.Finished() && engine.Deadline() <= end; ++turns) {
        clock.now = std::max(clock.now, engine.Deadline());
        engine.Tick(clock.now);
        out += engine.TakeOutput();
    }
    clock.now = end;
    return out + engine.TakeOutput();
}

} // namespace transfertest
