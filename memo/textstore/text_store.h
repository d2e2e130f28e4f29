// The receive memo's history: days of received bytes (code page 936, any byte
// value) in little memory and never on disk.  The text is an append-only list
// of blocks; blocks no longer written are packed with zstd on a thread of the
// store's own and unpacked on demand through a small cache.  A per-block index
// (bytes, pairs, paragraph starts, and the scan state at the block's start)
// answers offset, position and paragraph questions with a binary search and
// one block scan.  Every block boundary is a caret stop, so each block can be
// scanned on its own.  All members are called on the owner's (GUI) thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "memo/textstore/block_cache.h"
#include "memo/textstore/block_codec.h"
#include "memo/textstore/encoding.h"
#include "memo/textstore/text_scan.h"
#include "memo/textstore/text_slice.h"

namespace textstore {

class BlockCompressor;

struct Options {
    std::size_t blockBytes = 128 * 1024; // raw size of a sealed block (>= 8; a pair or CR LF may add one byte)
    int level = 1;                       // zstd level
    std::size_t cacheBlocks = 8;         // unpacked blocks kept for the view
    bool backgroundCompression = true;   // pack on the store's thread; else on the caller's
    std::size_t paragraphBytes = 1024;   // a long line is cut into paragraphs of this many bytes (>= 2)
    std::size_t backlogBytes = 32 << 20; // sealed raw bytes waiting beyond this are packed on the caller's thread
};

// A display unit: [start, contentEnd) shown bytes, then [contentEnd, end) its break (0, 1 or 2 bytes).
struct Paragraph {
    uint64_t index, start, contentEnd, end;
};

class TextStore {
public:
    // Reads its bytes in encoding: which bytes lead a pair, and which pairs form a character.
    explicit TextStore(const Encoding &encoding, Options options = {});
    ~TextStore();
    TextStore(const TextStore &) = delete;
    TextStore &operator=(const TextStore &) = delete;

    uint64_t Size() const { return cumBytes_.back() + tail_.size(); }
    // Text positions: a character counts 1, each byte of a break counts 1.
    uint64_t Positions() const { return Size() - cumPairs_.back() - tailFinalPairs_; }
    uint64_t ParagraphCount() const;

    void Append(const char *bytes, std::size_t count);
    void Insert(uint64_t offset, const char *bytes, std::size_t count);
    void Erase(uint64_t offset, uint64_t count);
    void Clear();

    // Appends the bytes of [offset, offset + count), clamped to the text, to out.
    void Read(uint64_t offset, uint64_t count, std::string &out) const;
    // A position inside a CR LF maps to the CR.  Clamped to Size().
    uint64_t OffsetOfPosition(uint64_t position) const;
    // An offset inside a pair maps to the pair's position.
    uint64_t PositionOfOffset(uint64_t offset) const;
    // Caret stops: every character boundary except between CR and LF.
    uint64_t NextStop(uint64_t offset) const;
    uint64_t PrevStop(uint64_t offset) const;
    uint64_t StopAtOrBefore(uint64_t offset) const;
    Paragraph ParagraphAt(uint64_t index) const;
    Paragraph ParagraphOf(uint64_t offset) const;
    TextSlice Slice(uint64_t offset, uint64_t count) const;
    // Which bytes pair up, for searching the text the way it is scanned.
    const PairTable &Pairs() const { return pairs_; }

    std::size_t MemoryUsed() const;
    void WaitIdle();

private:
    struct Block {
        uint64_t id = 0; // new for every block made, so stale packing results find nothing
        BlockPtr data;
        ScanState start;             // the scan state at the block's first byte
        uint32_t pairs = 0;          // pairs in the block
        uint32_t paragraphs = 0;     // paragraph starts in the block
        bool waiting = false;        // raw, submitted for packing
        mutable bool sliced = false; // its bytes went to a slice, maybe to another thread
    };
    // A block or the tail, as seen by lookups; pointers hold until the next cache use.
    struct Segment {
        const unsigned char *bytes;
        std::size_t size;
        const std::vector<Mark> *marks;
        uint64_t start, pairsBefore, paragraphsBefore;
    };
    // The blocks an edit rewrites, [first, last] (last may be the tail), with
    // their bytes as the edit leaves them and the scan state at their start.
    struct Region {
        std::size_t first, last;
        ScanState start;
        std::string content;
    };
    // Where a walk from the last paragraph start before an offset ended.
    struct Walk {
        uint64_t stop;      // the caret stop at or before the offset
        std::size_t length; // bytes of the unit at stop (0 at the end of the text)
        uint64_t position;  // position of the offset
    };

    void AppendRaw(const char *bytes, std::size_t count);
    void SealTail();
    void FinishTail();
    void SubmitForPacking(std::size_t index);
    void TakePackingResults();
    void Recycle(BlockPtr raw, bool sliced);
    void Edit(uint64_t offset, uint64_t erase, const char *bytes, std::size_t count);
    Region ChooseRegion(uint64_t offset, uint64_t erase, std::size_t count) const;
    void ReadEdited(Region &region, uint64_t offset, uint64_t erase, const char *bytes, std::size_t count) const;
    void ExtendToCaretStop(Region &region) const;
    std::vector<Block> CutIntoBlocks(const std::string &content, ScanState &state);
    std::size_t CarryScanState(std::size_t from, ScanState &state);
    void ReplaceFrom(std::size_t first, const ScanState &start, const std::string &content);
    void RebuildSums(std::size_t from);

    Scanner ScannerFrom(const ScanState &start) const { return Scanner(pairs_, paragraphBytes_, start); }
    std::size_t SegmentOfOffset(uint64_t offset) const;
    uint64_t SegmentEnd(std::size_t index) const;
    Segment SegmentAt(std::size_t index, bool withMarks) const;
    uint64_t StartOfParagraph(uint64_t index) const;
    Walk WalkTo(uint64_t offset) const;

    PairTable pairs_;
    Options options_;
    uint32_t paragraphBytes_;

    std::vector<Block> blocks_;
    std::vector<uint64_t> cumBytes_{0}, cumPairs_{0}, cumParagraphs_{0}; // sums over blocks_ before each index

    // The block being written: scanned up to tailDone_ (a caret stop) by
    // tailScan_; its last byte may wait for the next one to tell a pair or a
    // CR LF.  endState_ and tailFinalPairs_ read that byte as the text's end.
    std::string tail_;
    ScanState tailStart_, endState_;
    Scanner tailScan_;
    std::size_t tailDone_ = 0;
    uint32_t tailFinalPairs_ = 0;
    std::vector<Mark> tailMarks_; // settled marks, then those of the unsettled end
    std::size_t tailSettledMarks_ = 0;

    // Raw buffers of packed blocks, reused for the tail: fresh memory costs a
    // page fault per page, more than the appending itself.
    std::vector<std::string> spare_;

    mutable BlockCache cache_;
    std::unique_ptr<BlockPacker> packer_;
    std::unique_ptr<BlockCompressor> compressor_;
    uint64_t nextId_ = 1;
};

} // namespace textstore
