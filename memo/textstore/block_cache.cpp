#include "memo/textstore/block_cache.h"

namespace textstore {

CachedBlock &BlockCache::Slot(uint64_t id)
{
    CachedBlock *oldest = nullptr;
    for (CachedBlock &e : entries_) {
        if (e.id == id) {
            e.lastUse = ++clock_;
            return e;
        }
        if (!oldest || e.lastUse < oldest->lastUse)
            oldest = &e;
    }
    if (entries_.size() < capacity_) {
        entries_.emplace_back();
        oldest = &entries_.back();
    } else {
        // Keep the evicted entry's buffers: fresh memory costs a page fault per page.
        oldest->data.reset();
        oldest->bytes = nullptr;
        oldest->size = 0;
        oldest->haveMarks = false;
        oldest->marks.clear();
    }
    oldest->id = id;
    oldest->lastUse = ++clock_;
    return *oldest;
}

CachedBlock &BlockCache::Get(uint64_t id, const BlockPtr &data)
{
    CachedBlock &e = Slot(id);
    if (!e.bytes) {
        e.data = data;
        e.bytes = reinterpret_cast<const unsigned char *>(UnpackBlock(*data, e.unpacked));
        e.size = data->size;
    }
    return e;
}

CachedBlock &BlockCache::GetWithMarks(uint64_t id, const BlockPtr &data, Scanner fromStart)
{
    CachedBlock &e = Get(id, data);
    const ScanState start = fromStart.State();
    if (!e.haveMarks || e.marksFrom != start) {
        e.marks.clear();
        fromStart.Scan(e.bytes, e.size, e.size, Ending::kAtStop, [&](size_t offset, uint32_t before) {
            e.marks.push_back({uint32_t(offset), before});
        });
        e.haveMarks = true;
        e.marksFrom = start;
    }
    return e;
}

void BlockCache::Adopt(uint64_t id, const ScanState &start, std::vector<Mark> marks)
{
    CachedBlock &e = Slot(id);
    e.data.reset();
    e.unpacked.clear();
    e.bytes = nullptr;
    e.size = 0;
    e.marks = std::move(marks);
    e.haveMarks = true;
    e.marksFrom = start;
}

std::size_t BlockCache::Footprint() const
{
    std::size_t total = entries_.capacity() * sizeof(CachedBlock);
    for (const CachedBlock &e : entries_)
        total += e.unpacked.capacity() + e.marks.capacity() * sizeof(Mark) +
                 (e.data && !e.data->packed ? e.data->Footprint() : 0); // may outlive the block's packing
    return total;
}

} // namespace textstore
