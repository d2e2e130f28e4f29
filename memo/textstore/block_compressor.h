// Packs sealed blocks on a thread of its own so that appending never waits for
// zstd.  The owner submits raw blocks and later takes the results on its own
// thread; a result names its block by id, so results for blocks that were
// edited or cleared meanwhile simply find no block and are dropped.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "memo/textstore/block_codec.h"

namespace textstore {

class BlockCompressor {
public:
    // The packing thread's nice value: below the thread that appends.
    static constexpr int kNice = 10;

    struct Result {
        uint64_t id;
        BlockPtr packed;     // nullptr: packing does not shrink the block, keep it raw
        std::size_t rawSize; // bytes that no longer wait
    };

    explicit BlockCompressor(int level);
    ~BlockCompressor(); // ends the thread; queued blocks are dropped

    void Submit(uint64_t id, BlockPtr raw);
    // Results finished so far; never blocks on a block being packed.
    std::vector<Result> TakeResults();
    // Raw bytes submitted whose results were not taken yet.
    std::size_t Backlog() const;
    // Bytes held by results not taken yet.
    std::size_t ResultBytes() const;
    // Waits until every submitted block has a result.
    void WaitIdle();
    // Forgets queued blocks (their store was cleared).
    void DropQueued();

private:
    struct Job {
        uint64_t id;
        BlockPtr raw;
    };
    void Run();

    const int level_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<Job> jobs_;
    std::vector<Result> results_;
    std::size_t backlog_ = 0;
    std::size_t resultBytes_ = 0;
    bool busy_ = false;
    bool stop_ = false;
    std::thread thread_;
};

} // namespace textstore
