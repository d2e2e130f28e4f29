// The few blocks the view looks at, unpacked, each with its table of paragraph
// starts, so that painting consecutive paragraphs does not unpack or rescan a
// block again and again.  Used on the owner's thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "memo/textstore/block_codec.h"
#include "memo/textstore/text_scan.h"

namespace textstore {

struct CachedBlock {
    uint64_t id = 0;
    BlockPtr data;        // keeps a raw block's bytes alive
    std::string unpacked; // a packed block's bytes
    const unsigned char *bytes = nullptr;
    std::size_t size = 0;
    bool haveMarks = false;
    ScanState marksFrom; // the start state the marks were made for
    std::vector<Mark> marks;
    uint64_t lastUse = 0;

    std::size_t Footprint() const { return sizeof(*this) + unpacked.capacity() + marks.capacity() * sizeof(Mark); }
};

class BlockCache {
public:
    // Entries never move: a block's bytes may sit in its string's own small buffer.
    explicit BlockCache(std::size_t capacity) : capacity_(capacity < 2 ? 2 : capacity) { entries_.reserve(capacity_); }

    // The block's bytes; the reference holds until the next call.
    CachedBlock &Get(uint64_t id, const BlockPtr &data);
    // The same, with its paragraph starts as a scan from the block's start finds them.
    CachedBlock &GetWithMarks(uint64_t id, const BlockPtr &data, Scanner fromStart);
    // Hands over the marks made while the block was being appended; its bytes
    // are fetched when first asked for, so the cache does not keep the raw
    // buffer from being recycled once the block is packed.
    void Adopt(uint64_t id, const ScanState &start, std::vector<Mark> marks);
    void Clear() { entries_.clear(); }
    std::size_t Footprint() const;

private:
    CachedBlock &Slot(uint64_t id);

    std::size_t capacity_;
    uint64_t clock_ = 0;
    std::vector<CachedBlock> entries_;
};

} // namespace textstore
