// The text store under any sequence of appends, inserts, erases and clears,
// against a std::string and the tests' plain model of positions, caret stops
// and paragraphs (tests/memo/textstore/reference_text.h).  Blocks, paragraphs and
// the cache are tiny, so that a few bytes cross every kind of boundary; the
// input also chooses when lookups run (they fill the cache between edits) and
// takes slices that must keep their bytes through later edits.  Everything is
// checked once at the end; on the way, the input picks stretches to check.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "memo/textstore/text_store.h"
#include "tests/memo/textstore/reference_text.h"

namespace {

using textstore::Paragraph;
using textstore::TextSlice;
using textstore::TextStore;

enum Op { kAppend, kInsert, kErase, kClear, kLookup, kTakeSlice, kCheckStretch, kOpCount };

struct HeldSlice {
    TextSlice slice;
    std::string bytes;
};

// The model's paragraph that holds offset x (the last one at the end); paragraphs tile the text.
uint64_t ModelParagraphOf(const ReferenceText &model, uint64_t x)
{
    const auto after = std::upper_bound(model.paragraphs.begin(), model.paragraphs.end(), x,
                                        [](uint64_t v, const Paragraph &p) { return v < p.start; });
    return uint64_t(after - model.paragraphs.begin()) - 1;
}

// Offsets past the end read as the end.
void CheckOffset(const TextStore &store, const ReferenceText &model, uint64_t x)
{
    const uint64_t in = std::min<uint64_t>(x, model.text.size());
    FUZZ_CHECK(store.PositionOfOffset(x) == model.PositionOfOffset(in));
    FUZZ_CHECK(store.StopAtOrBefore(x) == model.StopAtOrBefore(in));
    FUZZ_CHECK(store.NextStop(x) == model.NextStop(in));
    FUZZ_CHECK(store.PrevStop(x) == model.PrevStop(in));
    FUZZ_CHECK(store.ParagraphOf(x).index == ModelParagraphOf(model, in));
}

void CheckParagraph(const TextStore &store, const ReferenceText &model, uint64_t index)
{
    const Paragraph &want = model.paragraphs[std::min<std::size_t>(index, model.paragraphs.size() - 1)];
    const Paragraph got = store.ParagraphAt(index);
    FUZZ_CHECK(got.index == want.index);
    FUZZ_CHECK(got.start == want.start);
    FUZZ_CHECK(got.contentEnd == want.contentEnd);
    FUZZ_CHECK(got.end == want.end);
}

// Every lookup in [from, from + count) of offsets, positions and paragraphs.
void CheckStretch(const TextStore &store, const ReferenceText &model, uint64_t from, uint64_t count)
{
    for (uint64_t x = from; x < from + count && x <= model.text.size() + 1; ++x)
        CheckOffset(store, model, x);
    for (uint64_t p = from; p < from + count && p <= model.Positions() + 1; ++p)
        FUZZ_CHECK(store.OffsetOfPosition(p) == model.OffsetOfPosition(p));
    for (uint64_t i = from; i < from + count && i <= model.paragraphs.size(); ++i)
        CheckParagraph(store, model, i);
}

void CheckAll(const TextStore &store, const ReferenceText &model, const std::vector<HeldSlice> &held)
{
    const std::string &text = model.text;
    std::string all;
    store.Read(0, text.size() + 1, all);
    FUZZ_CHECK(all == text);
    FUZZ_CHECK(store.Positions() == model.Positions());
    FUZZ_CHECK(store.ParagraphCount() == model.paragraphs.size());
    for (uint64_t i = 0; i <= model.paragraphs.size(); ++i)
        CheckParagraph(store, model, i);
    for (uint64_t x = 0; x <= text.size() + 1; ++x)
        CheckOffset(store, model, x);
    for (uint64_t p = 0; p <= model.Positions() + 1; ++p)
        FUZZ_CHECK(store.OffsetOfPosition(p) == model.OffsetOfPosition(p));
    for (const HeldSlice &h : held)
        FUZZ_CHECK(h.slice.ToString() == h.bytes);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider input(data, size);
    textstore::Options options;
    options.blockBytes = input.ConsumeIntegralInRange<std::size_t>(8, 72);
    options.paragraphBytes = input.ConsumeIntegralInRange<std::size_t>(2, 17);
    options.cacheBlocks = input.ConsumeIntegralInRange<std::size_t>(2, 4);
    options.backgroundCompression = false; // the same input runs the same way every time
    const std::size_t paragraphBytes = options.paragraphBytes;

    TextStore store(kTestEncoding, options);
    std::string text;
    std::vector<HeldSlice> held;
    while (input.remaining_bytes() > 0) {
        const auto op = Op(input.ConsumeIntegralInRange<int>(0, kOpCount - 1));
        const uint64_t offset = input.ConsumeIntegralInRange<uint64_t>(0, text.size() + 2);
        switch (op) {
        case kAppend: {
            const std::string bytes = input.ConsumeBytesAsString(input.ConsumeIntegralInRange<std::size_t>(0, 80));
            store.Append(bytes.data(), bytes.size());
            text += bytes;
            break;
        }
        case kInsert: {
            const std::string bytes = input.ConsumeBytesAsString(input.ConsumeIntegralInRange<std::size_t>(0, 80));
            store.Insert(offset, bytes.data(), bytes.size());
            text.insert(std::min<uint64_t>(offset, text.size()), bytes);
            break;
        }
        case kErase: {
            const uint64_t count = input.ConsumeIntegralInRange<uint64_t>(0, text.size() + 2);
            store.Erase(offset, count);
            if (offset < text.size())
                text.erase(offset, count);
            break;
        }
        case kClear:
            store.Clear();
            text.clear();
            break;
        case kLookup: {
            const ReferenceText model(text, paragraphBytes);
            CheckOffset(store, model, offset);
            CheckParagraph(store, model, input.ConsumeIntegralInRange<uint64_t>(0, model.paragraphs.size()));
            FUZZ_CHECK(store.OffsetOfPosition(offset) == model.OffsetOfPosition(offset));
            break;
        }
        case kTakeSlice: {
            const uint64_t count = input.ConsumeIntegralInRange<uint64_t>(0, text.size() + 2);
            HeldSlice h{store.Slice(offset, count), offset < text.size() ? text.substr(offset, count) : std::string()};
            FUZZ_CHECK(h.slice.Size() == h.bytes.size());
            FUZZ_CHECK(h.slice.ToString() == h.bytes);
            if (held.size() == 3)
                held.erase(held.begin());
            held.push_back(std::move(h));
            break;
        }
        case kCheckStretch:
        case kOpCount:
            CheckStretch(store, ReferenceText(text, paragraphBytes), offset, 24);
            break;
        }
        FUZZ_CHECK(store.Size() == text.size());
    }
    CheckAll(store, ReferenceText(text, paragraphBytes), held);
    return 0;
}
