#include "memo/textstore/text_store.h"

#include <algorithm>
#include <utility>

#include "memo/textstore/block_compressor.h"

namespace textstore {
namespace {

Options Bounded(Options options)
{
    options.blockBytes = std::clamp<std::size_t>(options.blockBytes, 8, std::size_t(1) << 30);
    options.paragraphBytes = std::clamp<std::size_t>(options.paragraphBytes, 2, std::size_t(1) << 30);
    return options;
}

} // namespace

TextStore::TextStore(const Encoding &encoding, Options options)
    : pairs_(encoding), options_(Bounded(options)), paragraphBytes_(uint32_t(options_.paragraphBytes)),
      tailScan_(ScannerFrom(ScanState())), cache_(options.cacheBlocks)
{
    packer_ = std::make_unique<BlockPacker>(options_.level);
    if (options_.backgroundCompression)
        compressor_ = std::make_unique<BlockCompressor>(options_.level);
    tail_ = NewBlockBuffer(options_.blockBytes + 1);
    FinishTail();
}

TextStore::~TextStore() = default;

uint64_t TextStore::ParagraphCount() const
{
    return cumParagraphs_.back() + tailMarks_.size() + (endState_.lineStart ? 1 : 0);
}

// ---- appending -------------------------------------------------------------

void TextStore::Append(const char *bytes, std::size_t count)
{
    TakePackingResults();
    AppendRaw(bytes, count);
}

void TextStore::AppendRaw(const char *bytes, std::size_t count)
{
    const std::size_t blockBytes = options_.blockBytes;
    tailMarks_.resize(tailSettledMarks_);
    for (;;) {
        if (tailDone_ >= blockBytes)
            SealTail();
        if (count == 0)
            break;
        // One byte past a block's size lets a pair or a CR LF end it.
        const std::size_t take = std::min(count, blockBytes + 1 - tail_.size());
        tail_.append(bytes, take);
        bytes += take;
        count -= take;
        const auto *p = reinterpret_cast<const unsigned char *>(tail_.data());
        const uint32_t base = uint32_t(tailDone_);
        tailDone_ += tailScan_.Scan(p + tailDone_, tail_.size() - tailDone_, blockBytes - tailDone_,
                                    Ending::kMoreMayFollow, [&](std::size_t offset, uint32_t before) {
                                        tailMarks_.push_back({uint32_t(base + offset), before});
                                    });
    }
    FinishTail();
}

// The tail's last byte is read as the end of the text until more arrives.
void TextStore::FinishTail()
{
    tailSettledMarks_ = tailMarks_.size();
    Scanner toEnd = tailScan_;
    const auto *p = reinterpret_cast<const unsigned char *>(tail_.data());
    const uint32_t base = uint32_t(tailDone_);
    toEnd.Scan(p + tailDone_, tail_.size() - tailDone_, tail_.size(), Ending::kAtStop,
               [&](std::size_t offset, uint32_t before) {
                   tailMarks_.push_back({uint32_t(base + offset), before});
               });
    endState_ = toEnd.State();
    tailFinalPairs_ = toEnd.PairCount();
}

void TextStore::SealTail()
{
    std::string rest(tail_, tailDone_);
    tail_.resize(tailDone_);
    Block block;
    block.id = nextId_++;
    block.data = MakeRawBlock(std::move(tail_));
    block.start = tailStart_;
    block.pairs = tailScan_.PairCount();
    block.paragraphs = uint32_t(tailMarks_.size());
    cache_.Adopt(block.id, block.start, std::move(tailMarks_));
    blocks_.push_back(std::move(block));
    cumBytes_.push_back(cumBytes_.back() + tailDone_);
    cumPairs_.push_back(cumPairs_.back() + block.pairs);
    cumParagraphs_.push_back(cumParagraphs_.back() + blocks_.back().paragraphs);
    SubmitForPacking(blocks_.size() - 1);

    if (!spare_.empty()) {
        tail_ = std::move(spare_.back());
        spare_.pop_back();
        tail_.clear();
    } else {
        tail_ = NewBlockBuffer(options_.blockBytes + 1);
    }
    tail_ += rest;
    tailStart_ = tailScan_.State();
    tailScan_ = ScannerFrom(tailStart_);
    tailDone_ = 0;
    tailMarks_ = std::vector<Mark>();
    tailSettledMarks_ = 0;
}

// ---- packing ---------------------------------------------------------------

void TextStore::SubmitForPacking(std::size_t index)
{
    Block &block = blocks_[index];
    if (compressor_ && compressor_->Backlog() + block.data->size <= options_.backlogBytes) {
        block.waiting = true;
        compressor_->Submit(block.id, block.data);
        return;
    }
    // No thread, or it cannot keep up: pack here rather than let raw blocks pile up.
    if (BlockPtr packed = packer_->Pack(*block.data))
        Recycle(std::exchange(block.data, std::move(packed)), block.sliced);
}

void TextStore::Recycle(BlockPtr raw, bool sliced)
{
    // Only the last owner may take the buffer (the block was made here, not
    // const), and only if it never went to a slice: a reader on another thread
    // would not be ordered before the reuse.
    if (sliced || raw.use_count() != 1 || raw->bytes.capacity() < options_.blockBytes + 1 || spare_.size() >= 4)
        return;
    spare_.push_back(std::move(const_cast<BlockData &>(*raw).bytes));
}

void TextStore::TakePackingResults()
{
    if (!compressor_)
        return;
    for (BlockCompressor::Result &r : compressor_->TakeResults()) {
        // Blocks waiting for packing are nearly always the newest ones.
        for (std::size_t i = blocks_.size(); i-- > 0;) {
            if (blocks_[i].id != r.id)
                continue;
            if (blocks_[i].waiting) {
                blocks_[i].waiting = false;
                if (r.packed)
                    Recycle(std::exchange(blocks_[i].data, std::move(r.packed)), blocks_[i].sliced);
            }
            break;
        }
    }
}

void TextStore::WaitIdle()
{
    if (!compressor_)
        return;
    compressor_->WaitIdle();
    TakePackingResults();
}

// ---- editing ---------------------------------------------------------------

void TextStore::Insert(uint64_t offset, const char *bytes, std::size_t count) { Edit(offset, 0, bytes, count); }

void TextStore::Erase(uint64_t offset, uint64_t count) { Edit(offset, count, nullptr, 0); }

void TextStore::Clear()
{
    if (compressor_) {
        compressor_->DropQueued();
        compressor_->TakeResults();
    }
    cache_.Clear();
    ReplaceFrom(0, ScanState(), std::string());
}

// Rebuilds blocks first.. and the tail from content, which starts in state start.
void TextStore::ReplaceFrom(std::size_t first, const ScanState &start, const std::string &content)
{
    blocks_.resize(first);
    cumBytes_.resize(first + 1);
    cumPairs_.resize(first + 1);
    cumParagraphs_.resize(first + 1);
    tail_.clear();
    tailStart_ = start;
    tailScan_ = ScannerFrom(start);
    tailDone_ = 0;
    tailMarks_.clear();
    tailSettledMarks_ = 0;
    AppendRaw(content.data(), content.size());
}

void TextStore::RebuildSums(std::size_t from)
{
    const std::size_t n = blocks_.size();
    cumBytes_.resize(n + 1);
    cumPairs_.resize(n + 1);
    cumParagraphs_.resize(n + 1);
    for (std::size_t i = from; i < n; ++i) {
        cumBytes_[i + 1] = cumBytes_[i] + blocks_[i].data->size;
        cumPairs_[i + 1] = cumPairs_[i] + blocks_[i].pairs;
        cumParagraphs_[i + 1] = cumParagraphs_[i] + blocks_[i].paragraphs;
    }
}

// An edit rebuilds only the blocks it touches (with small neighbours merged in);
// later blocks are rescanned only while the scan state at their start changes.
void TextStore::Edit(uint64_t offset, uint64_t erase, const char *bytes, std::size_t count)
{
    TakePackingResults();
    const uint64_t size = Size();
    offset = std::min(offset, size);
    erase = std::min(erase, size - offset);
    if (erase == 0 && count == 0)
        return;
    if (erase == 0 && offset == size) {
        AppendRaw(bytes, count);
        return;
    }
    Region region = ChooseRegion(offset, erase, count);
    ReadEdited(region, offset, erase, bytes, count);
    ExtendToCaretStop(region);
    if (region.last == blocks_.size()) {
        ReplaceFrom(region.first, region.start, region.content);
        return;
    }

    ScanState state = region.start;
    std::vector<Block> made = CutIntoBlocks(region.content, state);
    const std::size_t madeEnd = region.first + made.size();
    blocks_.erase(blocks_.begin() + region.first, blocks_.begin() + region.last + 1);
    blocks_.insert(blocks_.begin() + region.first, std::make_move_iterator(made.begin()),
                   std::make_move_iterator(made.end()));
    const std::size_t unchanged = CarryScanState(madeEnd, state);
    RebuildSums(region.first);
    for (std::size_t i = region.first; i < madeEnd; ++i)
        SubmitForPacking(i);
    if (unchanged == blocks_.size() && tailStart_ != state) {
        const std::string rest = tail_;
        ReplaceFrom(unchanged, state, rest);
    }
}

// The segments an edit of [offset, offset + erase) that puts count bytes
// there rewrites, and the scan state at their start.
TextStore::Region TextStore::ChooseRegion(uint64_t offset, uint64_t erase, std::size_t count) const
{
    const std::size_t tail = blocks_.size();
    const std::size_t blockBytes = options_.blockBytes;
    Region region;
    // The byte before the edit may pair with (or end a CR LF with) a new neighbour:
    // start at the block holding it, whose start stays a caret stop.
    region.first = SegmentOfOffset(offset > 0 ? offset - 1 : 0);
    region.last = SegmentOfOffset(erase ? offset + erase - 1 : offset);
    // A small result takes in its neighbours, so that edits leave no crumbs of blocks.
    uint64_t regionBytes = SegmentEnd(region.last) - cumBytes_[region.first] - erase + count;
    if (regionBytes < blockBytes / 2 && region.first > 0) {
        --region.first;
        regionBytes += blocks_[region.first].data->size;
    }
    if (regionBytes < blockBytes / 2 && region.last < tail)
        ++region.last;
    region.start = region.first < tail ? blocks_[region.first].start : tailStart_;
    return region;
}

// The region's bytes with the edit made.
void TextStore::ReadEdited(Region &region, uint64_t offset, uint64_t erase, const char *bytes, std::size_t count) const
{
    const uint64_t from = cumBytes_[region.first], to = SegmentEnd(region.last);
    region.content.clear();
    region.content.reserve(to - from - erase + count);
    Read(from, offset - from, region.content);
    region.content.append(bytes, count);
    Read(offset + erase, to - offset - erase, region.content);
}

// The region must end at a caret stop: absorb the next block while a pair
// or a CR LF would straddle the end.  A region whose last byte waits for the
// next one and that ends the text takes in the (empty) tail, so that the byte
// stays open for the next append.
void TextStore::ExtendToCaretStop(Region &region) const
{
    const std::size_t tail = blocks_.size();
    std::string &content = region.content;
    while (region.last < tail) {
        Scanner scan = ScannerFrom(region.start);
        const auto *p = reinterpret_cast<const unsigned char *>(content.data());
        if (scan.Scan(p, content.size(), content.size(), Ending::kMoreMayFollow, [](auto, auto) {}) == content.size())
            break;
        std::string next;
        Read(cumBytes_[region.last + 1], 1, next);
        const auto a = static_cast<unsigned char>(content.back());
        const bool joins =
            next.empty() || pairs_(a, static_cast<unsigned char>(next[0])) || (a == '\r' && next[0] == '\n');
        if (!joins)
            break;
        ++region.last;
        Read(cumBytes_[region.last], SegmentEnd(region.last) - cumBytes_[region.last], content);
    }
}

// Cuts bytes that begin at a caret stop in state into blocks of at most
// about blockBytes; state becomes the state after them.
std::vector<TextStore::Block> TextStore::CutIntoBlocks(const std::string &content, ScanState &state)
{
    std::vector<Block> made;
    const auto *p = reinterpret_cast<const unsigned char *>(content.data());
    const std::size_t n = content.size();
    const std::size_t pieces = (n + options_.blockBytes - 1) / options_.blockBytes;
    const std::size_t target = pieces ? (n + pieces - 1) / pieces : 0;
    for (std::size_t pos = 0; pos < n;) {
        Block block;
        block.start = state;
        Scanner scan = ScannerFrom(state);
        const std::size_t limit = made.size() + 1 < pieces ? target : n - pos;
        const std::size_t used =
            scan.Scan(p + pos, n - pos, limit, Ending::kAtStop, [&](auto, auto) { ++block.paragraphs; });
        block.id = nextId_++;
        block.data = MakeRawBlock(content.substr(pos, used));
        block.pairs = scan.PairCount();
        state = scan.State();
        made.push_back(std::move(block));
        pos += used;
    }
    return made;
}

// Paragraph cuts depend on the distance from the line start: rescans the
// blocks from index from on in the state the edit left, until one starts as
// before.  Returns that block's index (the block count when none did), with
// state the state at its start.
std::size_t TextStore::CarryScanState(std::size_t from, ScanState &state)
{
    std::size_t j = from;
    for (; j < blocks_.size() && blocks_[j].start != state; ++j) {
        Block &block = blocks_[j];
        const CachedBlock &c = cache_.Get(block.id, block.data);
        block.start = state;
        block.paragraphs = 0;
        Scanner scan = ScannerFrom(state);
        scan.Scan(c.bytes, c.size, c.size, Ending::kAtStop, [&](auto, auto) { ++block.paragraphs; });
        state = scan.State();
    }
    return j;
}

// ---- lookups ---------------------------------------------------------------

std::size_t TextStore::SegmentOfOffset(uint64_t offset) const
{
    return std::size_t(std::upper_bound(cumBytes_.begin(), cumBytes_.end(), offset) - cumBytes_.begin()) - 1;
}

uint64_t TextStore::SegmentEnd(std::size_t index) const
{
    return index < blocks_.size() ? cumBytes_[index + 1] : Size();
}

TextStore::Segment TextStore::SegmentAt(std::size_t index, bool withMarks) const
{
    if (index >= blocks_.size()) {
        return {reinterpret_cast<const unsigned char *>(tail_.data()),
                tail_.size(),
                &tailMarks_,
                cumBytes_.back(),
                cumPairs_.back(),
                cumParagraphs_.back()};
    }
    const Block &block = blocks_[index];
    const CachedBlock &c = withMarks ? cache_.GetWithMarks(block.id, block.data, ScannerFrom(block.start))
                                     : cache_.Get(block.id, block.data);
    return {c.bytes, c.size, &c.marks, cumBytes_[index], cumPairs_[index], cumParagraphs_[index]};
}

void TextStore::Read(uint64_t offset, uint64_t count, std::string &out) const
{
    const uint64_t size = Size();
    if (offset >= size)
        return;
    count = std::min(count, size - offset);
    for (std::size_t s = SegmentOfOffset(offset); count > 0; ++s) {
        const Segment seg = SegmentAt(s, false);
        const uint64_t local = offset - seg.start;
        const uint64_t take = std::min<uint64_t>(count, seg.size - local);
        out.append(reinterpret_cast<const char *>(seg.bytes) + local, take);
        offset += take;
        count -= take;
    }
}

TextSlice TextStore::Slice(uint64_t offset, uint64_t count) const
{
    std::vector<TextSlice::Piece> pieces;
    const uint64_t size = Size();
    if (offset >= size)
        return TextSlice();
    count = std::min(count, size - offset);
    for (std::size_t s = SegmentOfOffset(offset); count > 0; ++s) {
        const uint64_t start = cumBytes_[s];
        const uint64_t local = offset - start;
        if (s < blocks_.size()) {
            const uint64_t take = std::min<uint64_t>(count, blocks_[s].data->size - local);
            pieces.push_back({blocks_[s].data, std::size_t(local), std::size_t(take)});
            blocks_[s].sliced = true;
            offset += take;
            count -= take;
        } else {
            // The tail is still written: the slice gets its own copy.
            pieces.push_back({MakeRawBlock(tail_.substr(local, count)), 0, std::size_t(count)});
            count = 0;
        }
    }
    return TextSlice(std::move(pieces));
}

uint64_t TextStore::StartOfParagraph(uint64_t index) const
{
    const uint64_t sealed = cumParagraphs_.back();
    if (index >= sealed) {
        const uint64_t k = index - sealed;
        return k < tailMarks_.size() ? cumBytes_.back() + tailMarks_[k].offset : Size();
    }
    const std::size_t b =
        std::size_t(std::upper_bound(cumParagraphs_.begin(), cumParagraphs_.end(), index) - cumParagraphs_.begin()) - 1;
    const Segment seg = SegmentAt(b, true);
    return seg.start + (*seg.marks)[index - seg.paragraphsBefore].offset;
}

Paragraph TextStore::ParagraphAt(uint64_t index) const
{
    const uint64_t count = ParagraphCount();
    index = std::min(index, count - 1);
    Paragraph para;
    para.index = index;
    para.start = StartOfParagraph(index);
    para.end = index + 1 < count ? StartOfParagraph(index + 1) : Size();
    para.contentEnd = para.end;
    if (para.end > para.start) {
        // A paragraph that ends at a break ends with it; one cut inside a line does not.
        const uint64_t from = std::max(para.start, para.end - std::min<uint64_t>(para.end, 2));
        std::string last;
        Read(from, para.end - from, last);
        if (last.back() == '\n')
            para.contentEnd -= (last.size() == 2 && last[0] == '\r') ? 2 : 1;
        else if (last.back() == '\r')
            para.contentEnd -= 1;
    }
    return para;
}

Paragraph TextStore::ParagraphOf(uint64_t offset) const
{
    if (offset >= Size())
        return ParagraphAt(ParagraphCount() - 1);
    const Segment seg = SegmentAt(SegmentOfOffset(offset), true);
    const uint64_t local = offset - seg.start;
    const auto &marks = *seg.marks;
    const std::size_t after = std::size_t(
        std::upper_bound(marks.begin(), marks.end(), local, [](uint64_t v, const Mark &m) { return v < m.offset; }) -
        marks.begin());
    // With no start in this block the paragraph began in an earlier one.
    return ParagraphAt(seg.paragraphsBefore + after - 1);
}

TextStore::Walk TextStore::WalkTo(uint64_t offset) const
{
    const Segment seg = SegmentAt(SegmentOfOffset(offset), true);
    const uint64_t local = offset - seg.start;
    const auto &marks = *seg.marks;
    auto it =
        std::upper_bound(marks.begin(), marks.end(), local, [](uint64_t v, const Mark &m) { return v < m.offset; });
    std::size_t at = 0;
    uint64_t position = 0;
    if (it != marks.begin()) {
        --it;
        at = it->offset;
        position = it->offset - it->pairsBefore;
    }
    std::size_t length = 0;
    while (at < seg.size) {
        length = StopLength(seg.bytes, seg.size, at, pairs_);
        if (at + length > local)
            break;
        const bool pair = length == 2 && seg.bytes[at] != '\r';
        position += pair ? 1 : length;
        at += length;
        length = 0;
    }
    if (at < local && seg.bytes[at] == '\r')
        position += 1; // between CR and LF; inside a pair keeps the pair's position
    return {seg.start + at, length, seg.start - seg.pairsBefore + position};
}

uint64_t TextStore::StopAtOrBefore(uint64_t offset) const
{
    if (offset >= Size())
        return Size();
    return WalkTo(offset).stop;
}

uint64_t TextStore::NextStop(uint64_t offset) const
{
    if (offset >= Size())
        return Size();
    const Walk w = WalkTo(offset);
    return w.stop + w.length;
}

uint64_t TextStore::PrevStop(uint64_t offset) const
{
    if (offset == 0)
        return 0;
    return StopAtOrBefore(std::min(offset, Size()) - 1);
}

uint64_t TextStore::PositionOfOffset(uint64_t offset) const
{
    if (offset >= Size())
        return Positions();
    return WalkTo(offset).position;
}

uint64_t TextStore::OffsetOfPosition(uint64_t position) const
{
    if (position >= Positions())
        return Size();
    // The last segment whose first position is at or before the wanted one.
    std::size_t lo = 0, hi = blocks_.size();
    while (lo < hi) {
        const std::size_t mid = (lo + hi + 1) / 2;
        if (cumBytes_[mid] - cumPairs_[mid] <= position)
            lo = mid;
        else
            hi = mid - 1;
    }
    const Segment seg = SegmentAt(lo, true);
    const uint64_t local = position - (seg.start - seg.pairsBefore);
    const auto &marks = *seg.marks;
    auto it = std::upper_bound(marks.begin(), marks.end(), local,
                               [](uint64_t v, const Mark &m) { return v < uint64_t(m.offset - m.pairsBefore); });
    std::size_t at = 0;
    uint64_t atPosition = 0;
    if (it != marks.begin()) {
        --it;
        at = it->offset;
        atPosition = it->offset - it->pairsBefore;
    }
    while (at < seg.size) {
        const std::size_t length = StopLength(seg.bytes, seg.size, at, pairs_);
        const uint64_t width = (length == 2 && seg.bytes[at] != '\r') ? 1 : length;
        if (atPosition + width > local)
            break;
        atPosition += width;
        at += length;
    }
    return seg.start + at;
}

std::size_t TextStore::MemoryUsed() const
{
    std::size_t total = sizeof(*this) + blocks_.capacity() * sizeof(Block) +
                        (cumBytes_.capacity() + cumPairs_.capacity() + cumParagraphs_.capacity()) * sizeof(uint64_t);
    for (const Block &block : blocks_)
        total += block.data->Footprint();
    total += tail_.capacity() + tailMarks_.capacity() * sizeof(Mark) + cache_.Footprint();
    for (const std::string &buffer : spare_)
        total += buffer.capacity();
    if (compressor_)
        total += compressor_->ResultBytes();
    return total;
}

} // namespace textstore
