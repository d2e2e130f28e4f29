// A block's bytes as the store keeps them: raw, or one zstd frame.  Never
// changed once shared, so slices and the compressor may read it from any thread.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

struct ZSTD_CCtx_s;

namespace textstore {

struct BlockData {
    std::string bytes; // the raw bytes, or the zstd frame when packed
    std::size_t size;  // raw size
    bool packed;

    std::size_t Footprint() const { return sizeof(BlockData) + 16 + bytes.capacity(); }
};

using BlockPtr = std::shared_ptr<const BlockData>;

BlockPtr MakeRawBlock(std::string bytes);

// An empty buffer for a block being written, its pages faulted in with one
// call: page by page, the faults cost more than the appending itself.
std::string NewBlockBuffer(std::size_t capacity);

// Compresses with one reusable context; owned by one thread at a time.
class BlockPacker {
public:
    explicit BlockPacker(int level);
    ~BlockPacker();
    BlockPacker(const BlockPacker &) = delete;
    BlockPacker &operator=(const BlockPacker &) = delete;

    // The packed block, or nullptr when packing would not make it smaller.
    BlockPtr Pack(const BlockData &raw);

private:
    ZSTD_CCtx_s *context_;
    int level_;
    std::string scratch_;
};

// The block's raw bytes: data itself when raw, else decompressed into out.
// Throws std::runtime_error on a corrupt frame (cannot happen for frames we made).
const char *UnpackBlock(const BlockData &data, std::string &out);

} // namespace textstore
