// Packing: appends go on while the store's thread packs, packed text takes
// far less memory than it holds, and bytes that do not pack stay raw.
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "memo/textstore/text_store.h"
#include "tests/memo/textstore/reference_text.h"

using textstore::Options;
using textstore::TextStore;

namespace {

std::string LogLines(std::size_t bytes)
{
    std::string s;
    for (int i = 0; s.size() < bytes; ++i)
        s += "12:00:" + std::to_string(i % 60) + " INFO sensor " + std::to_string(i % 17) +
             " reading=" + std::to_string(i * 37 % 1000) + " \xD6\xD0\xCE\xC4\r\n";
    return s;
}

TEST(TextStoreCompression, AppendsWhileTheThreadPacksAndReadsBackEveryByte)
{
    for (std::size_t backlog : {std::size_t(1) << 30, std::size_t(10000)}) {
        Options o;
        o.blockBytes = 8192;
        o.cacheBlocks = 2;
        o.paragraphBytes = 50;
        o.backlogBytes = backlog; // small: most blocks are packed on the appending thread
        TextStore store(kTestEncoding, o);
        const std::string text = LogLines(600000);
        std::string half;
        for (std::size_t at = 0; at < text.size(); at += 4096) {
            store.Append(text.data() + at, std::min<std::size_t>(4096, text.size() - at));
            // Lookups and reads between appends, while packing results come back.
            const uint64_t size = store.Size();
            const textstore::Paragraph p = store.ParagraphOf(size / 2);
            ASSERT_LE(p.start, size / 2);
            ASSERT_GT(p.end, size / 2);
            half.clear();
            store.Read(size / 2, 100, half);
            ASSERT_EQ(half, text.substr(size / 2, 100));
        }
        store.WaitIdle();
        std::string all;
        store.Read(0, text.size(), all);
        ASSERT_EQ(all, text);
        const ReferenceText model(text, 50);
        ASSERT_EQ(store.ParagraphCount(), model.paragraphs.size());
        ASSERT_EQ(store.Positions(), model.Positions());
        for (std::size_t k = 0; k < model.paragraphs.size(); k += 97)
            ASSERT_EQ(store.ParagraphAt(k).start, model.paragraphs[k].start);
        EXPECT_LT(store.MemoryUsed(), text.size() / 3);
    }
}

TEST(TextStoreCompression, RandomBytesStayRawAtAboutTheirSize)
{
    Options o;
    o.blockBytes = 4096;
    TextStore store(kTestEncoding, o);
    std::mt19937 rng(3);
    std::string text(1 << 20, '\0');
    for (char &c : text)
        c = char(rng());
    store.Append(text.data(), text.size());
    store.WaitIdle();
    std::string back;
    store.Read(0, text.size(), back);
    ASSERT_EQ(back, text);
    EXPECT_LT(store.MemoryUsed(), text.size() + text.size() / 10);
}

} // namespace
