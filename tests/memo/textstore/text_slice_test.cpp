// Slices keep the bytes they were taken with: after the store is edited,
// cleared or destroyed, and when read on another thread.
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "memo/textstore/text_store.h"
#include "tests/memo/textstore/reference_text.h"

using textstore::Options;
using textstore::TextSlice;
using textstore::TextStore;

namespace {

std::string Numbered(int lines)
{
    std::string s;
    for (int i = 0; i < lines; ++i)
        s += "record " + std::to_string(i) + " \xD6\xD0\xCE\xC4 value=" + std::to_string(i * 7 % 1000) + "\r\n";
    return s;
}

std::unique_ptr<TextStore> MakeStore(const std::string &text)
{
    Options o;
    o.blockBytes = 512;
    o.cacheBlocks = 2;
    auto store = std::make_unique<TextStore>(kTestEncoding, o);
    store->Append(text.data(), text.size());
    return store;
}

TEST(TextStoreSlice, KeepsItsBytesThroughEditsClearAndTheStoresEnd)
{
    const std::string text = Numbered(400);
    auto store = MakeStore(text);
    store->WaitIdle();
    // Across packed blocks and into the tail, which is still being written.
    const uint64_t from = 3000, count = text.size() - from - 5;
    const TextSlice slice = store->Slice(from, count);
    const TextSlice whole = store->Slice(0, text.size() + 100);
    const std::string wanted = text.substr(from, count);
    ASSERT_EQ(slice.Size(), count);
    EXPECT_EQ(slice.ToString(), wanted);

    store->Erase(from + 10, 2000);
    store->Insert(from + 5, "changed", 7);
    store->Append("more", 4);
    EXPECT_EQ(slice.ToString(), wanted);
    store->Clear();
    EXPECT_EQ(slice.ToString(), wanted);
    store->Append("new", 3);
    store.reset();
    EXPECT_EQ(slice.ToString(), wanted);
    EXPECT_EQ(whole.ToString(), text);

    std::string chunked;
    int chunks = 0;
    whole.ForEachChunk([&](const char *bytes, std::size_t n) {
        chunked.append(bytes, n);
        ++chunks;
    });
    EXPECT_EQ(chunked, text);
    EXPECT_GT(chunks, 1);
    EXPECT_EQ(TextSlice().ToString(), "");
}

TEST(TextStoreSlice, ReadsOnAnotherThreadWhileTheStoreGoesOn)
{
    const std::string text = Numbered(300);
    auto store = MakeStore(text);
    const TextSlice slice = store->Slice(100, text.size() - 200);
    std::string seen;
    std::thread reader([&] { seen = slice.ToString(); });
    const std::string more = Numbered(300);
    for (std::size_t at = 0; at < more.size(); at += 100)
        store->Append(more.data() + at, std::min<std::size_t>(100, more.size() - at));
    store->Erase(50, 5000);
    reader.join();
    EXPECT_EQ(seen, text.substr(100, text.size() - 200));
}

} // namespace
