// Find over the whole history: results against a plain model (every match
// start, characters paired from the text's start) over a store of small packed
// blocks, so that matches span blocks, and with patterns longer than a block;
// hex patterns, case, pairs, wrap, backward, cancel; and MatchesIn.
#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "memo/textstore/text_store.h"
#include "memo/tools/core/text_search.h"
#include "tests/memo/textstore/reference_text.h"
#include "tests/support/wait_until.h"

using history::MatchesIn;
using history::SearchPattern;
using history::TextSearch;
using textstore::PairTable;
using textstore::TextSlice;
using textstore::TextStore;

namespace {

const PairTable &Pairs()
{
    static const PairTable table(kTestEncoding);
    return table;
}

// Every offset where the pattern matches, found the slow way.
std::vector<uint64_t> ModelMatches(const std::string &text, const SearchPattern &pattern)
{
    const ReferenceText ref(text, 1024);
    const std::string &p = pattern.bytes;
    // Which bytes of the pattern are trails of its own pairs: matched as they are.
    std::vector<bool> patternTrail(p.size(), false);
    for (std::size_t i = 0; i + 1 < p.size();) {
        const auto a = static_cast<unsigned char>(p[i]), b = static_cast<unsigned char>(p[i + 1]);
        if (b != '\r' && b != '\n' && TestPairs(a, b)) {
            patternTrail[i + 1] = true;
            i += 2;
        } else {
            ++i;
        }
    }
    auto same = [&](char h, std::size_t k) {
        if (h == p[k])
            return true;
        const auto lower = [](char c) { return char(c >= 'A' && c <= 'Z' ? c + 32 : c); };
        const bool letter = (p[k] >= 'a' && p[k] <= 'z') || (p[k] >= 'A' && p[k] <= 'Z');
        return !pattern.matchCase && !patternTrail[k] && letter && lower(h) == lower(p[k]);
    };
    std::vector<uint64_t> out;
    if (p.empty() || p.size() > text.size())
        return out;
    for (std::size_t i = 0; i + p.size() <= text.size(); ++i) {
        if (!pattern.anyByte && ref.trail[i])
            continue;
        std::size_t k = 0;
        while (k < p.size() && same(text[i + k], k))
            ++k;
        if (k == p.size())
            out.push_back(i);
    }
    return out;
}

struct Expected {
    bool found = false;
    uint64_t offset = 0;
    bool wrapped = false;
};

Expected ModelFind(const std::vector<uint64_t> &matches, uint64_t from, bool backward, bool wrap)
{
    Expected e;
    if (matches.empty())
        return e;
    if (!backward) {
        auto it = std::lower_bound(matches.begin(), matches.end(), from);
        if (it != matches.end())
            return {true, *it, false};
        if (wrap)
            return {true, matches.front(), true};
    } else {
        auto it = std::lower_bound(matches.begin(), matches.end(), from);
        if (it != matches.begin())
            return {true, *(it - 1), false};
        if (wrap)
            return {true, matches.back(), true};
    }
    return e;
}

TextSearch::Result RunSearch(TextSearch::Request request)
{
    TextSearch search(std::move(request), Pairs());
    EXPECT_TRUE(dctest::WaitUntil([&] { return search.Done(); }));
    EXPECT_EQ(search.Progress(), 1.0);
    return search.GetResult();
}

// Text like a device's: ASCII words in both cases, CR LF and lone breaks,
// GBK pairs, lone lead bytes, runs of leads.
std::string RandomText(std::mt19937 &rng, std::size_t size)
{
    static const std::string kPieces[] = {"Hello",    "hello",
                                          "HELLO",    " ",
                                          "\r\n",     "\n",
                                          "\r",       "ab",
                                          "aB",       "\xD6\xD0\xCE\xC4",
                                          "\xB0\x41", "\xB0\x61",
                                          "\x81\x40", "\xD6",
                                          "\xFF",     "\xD0\xCE",
                                          "x",        "\x81\x81\x81\x81\x81",
                                          "0d0a",     std::string(1, '\0')};
    std::string text;
    while (text.size() < size)
        text += kPieces[rng() % (sizeof kPieces / sizeof kPieces[0])];
    text.resize(size);
    return text;
}

class TextSearchModel : public ::testing::TestWithParam<std::size_t> {
protected:
    std::unique_ptr<TextStore> MakeStore(const std::string &text, bool settle)
    {
        textstore::Options o;
        o.blockBytes = GetParam();
        o.cacheBlocks = 2;
        auto store = std::make_unique<TextStore>(kTestEncoding, o);
        for (std::size_t at = 0; at < text.size(); at += 37)
            store->Append(text.data() + at, std::min<std::size_t>(37, text.size() - at));
        if (settle)
            store->WaitIdle(); // packed blocks; else some may still be raw
        return store;
    }
};

TEST_P(TextSearchModel, FindsWhatThePlainModelFindsInEveryDirection)
{
    std::mt19937 rng{unsigned(GetParam())};
    const std::string text = RandomText(rng, 3000);
    const auto store = MakeStore(text, GetParam() % 2 == 0);
    const TextSlice slice = store->Slice(0, store->Size());
    ASSERT_EQ(slice.ToString(), text);
    for (int round = 0; round < 60; ++round) {
        SearchPattern pattern;
        // Taken from the text at any offset (maybe mid-pair), sometimes longer than a block.
        const std::size_t length = 1 + rng() % (round % 5 == 0 ? 3 * GetParam() : 12);
        pattern.bytes = text.substr(rng() % (text.size() - length), length);
        if (round % 7 == 0)
            pattern.bytes = "absent-in-the-text";
        pattern.matchCase = rng() % 2;
        pattern.anyByte = rng() % 3 == 0;
        const std::vector<uint64_t> matches = ModelMatches(text, pattern);
        for (int k = 0; k < 4; ++k) {
            TextSearch::Request request;
            request.text = slice;
            request.pattern = pattern;
            request.from = k == 0 ? 0 : k == 1 ? text.size() : rng() % text.size();
            request.backward = rng() % 2;
            request.wrap = rng() % 4 != 0;
            request.threads = 1 + rng() % 3;
            const Expected want = ModelFind(matches, request.from, request.backward, request.wrap);
            const TextSearch::Result got = RunSearch(request);
            SCOPED_TRACE(testing::Message()
                         << "pattern '" << pattern.bytes << "' case " << pattern.matchCase << " hex " << pattern.anyByte
                         << " from " << request.from << " backward " << request.backward << " wrap " << request.wrap
                         << " threads " << request.threads);
            ASSERT_EQ(got.found, want.found);
            ASSERT_FALSE(got.cancelled);
            if (want.found) {
                ASSERT_EQ(got.offset, want.offset);
                ASSERT_EQ(got.wrapped, want.wrapped);
            }
        }
        // What is in view: all matches, overlapping ones too.
        const std::vector<std::size_t> inView = MatchesIn(text.data(), text.size(), pattern, Pairs());
        ASSERT_EQ(std::vector<uint64_t>(inView.begin(), inView.end()), matches) << pattern.bytes;
    }
}

INSTANTIATE_TEST_SUITE_P(BlockSizes, TextSearchModel, ::testing::Values(8, 16, 61, 512));

struct SmallStore {
    std::unique_ptr<TextStore> store;
    explicit SmallStore(const std::string &text, std::size_t blockBytes = 64)
    {
        textstore::Options o;
        o.blockBytes = blockBytes;
        store = std::make_unique<TextStore>(kTestEncoding, o);
        store->Append(text.data(), text.size());
        store->WaitIdle();
    }
    TextSearch::Result Find(const std::string &bytes, uint64_t from = 0, bool backward = false, bool matchCase = true,
                            bool anyByte = false, bool wrap = true)
    {
        TextSearch::Request request;
        request.text = store->Slice(0, store->Size());
        request.pattern.bytes = bytes;
        request.pattern.matchCase = matchCase;
        request.pattern.anyByte = anyByte;
        request.from = from;
        request.backward = backward;
        request.wrap = wrap;
        return RunSearch(request);
    }
};

TEST(TextSearch, AMatchSpanningTwoPackedBlocksIsFound)
{
    std::string text(64 * 40, '.');
    const std::string needle = "SPANNING";
    text.replace(64 * 20 - 3, needle.size(), needle); // 3 bytes in one block, 5 in the next
    SmallStore s(text);
    for (bool backward : {false, true}) {
        const TextSearch::Result r = s.Find(needle, backward ? text.size() : 0, backward);
        EXPECT_TRUE(r.found);
        EXPECT_EQ(r.offset, 64u * 20 - 3);
        EXPECT_FALSE(r.wrapped);
    }
}

// "中文" is D6 D0 CE C4: "D0 CE" is there as bytes, never as a character.
TEST(TextSearch, TextMatchesOnlyWhereACharacterStartsAndHexAnywhere)
{
    SmallStore s("\xD6\xD0\xCE\xC4\xD6\xD0\xCE\xC4 \xD0\xCE", 8);
    TextSearch::Result r = s.Find("\xD0\xCE");
    EXPECT_TRUE(r.found);
    EXPECT_EQ(r.offset, 9u);
    r = s.Find("\xD0\xCE", 0, false, true, true);
    EXPECT_TRUE(r.found);
    EXPECT_EQ(r.offset, 1u);
    EXPECT_EQ(MatchesIn("\xD6\xD0\xCE\xC4", 4, {"\xD0\xCE", true, false}, Pairs()).size(), 0u);
    EXPECT_EQ(MatchesIn("\xD6\xD0\xCE\xC4", 4, {"\xD0\xCE", true, true}, Pairs()).size(), 1u);
}

TEST(TextSearch, CaseIsIgnoredForLatinLettersOnlyWhenAsked)
{
    SmallStore s("xx HeLLo world \xB0\x61 hello");
    TextSearch::Result r = s.Find("hello");
    EXPECT_EQ(r.offset, 18u);
    r = s.Find("hello", 0, false, false);
    EXPECT_EQ(r.offset, 3u);
    // A pair whose trail is a letter is one character: its trail keeps its case.
    r = s.Find("\xB0\x41", 0, false, false);
    EXPECT_FALSE(r.found);
    r = s.Find("\xB0\x61", 0, false, false);
    EXPECT_TRUE(r.found);
}

TEST(TextSearch, WrapsFromEitherEndAndSaysSo)
{
    SmallStore s("one two one two one");
    TextSearch::Result r = s.Find("one", 17);
    EXPECT_EQ(r.offset, 0u);
    EXPECT_TRUE(r.wrapped);
    r = s.Find("two", 4, true);
    EXPECT_EQ(r.offset, 12u);
    EXPECT_TRUE(r.wrapped);
    r = s.Find("two", 5, true);
    EXPECT_EQ(r.offset, 4u);
    EXPECT_FALSE(r.wrapped);
    r = s.Find("one", 17, false, true, false, false);
    EXPECT_FALSE(r.found);
    r = s.Find("three");
    EXPECT_FALSE(r.found);
    EXPECT_FALSE(r.wrapped);
    r = s.Find("");
    EXPECT_FALSE(r.found);
}

// A slice of ten thousand times one packed block: far more than a test would
// ever wait for, so the cancel always comes first.
TEST(TextSearch, CancelEndsAHugeSearchAndDestroyingOneJoinsIt)
{
    textstore::BlockPacker packer(1);
    std::string bytes;
    for (int i = 0; bytes.size() < 128 * 1024; ++i)
        bytes += "line " + std::to_string(i) + " of the log\r\n";
    const textstore::BlockPtr block = packer.Pack(*textstore::MakeRawBlock(bytes));
    ASSERT_TRUE(block);
    std::vector<TextSlice::Piece> pieces(10000, TextSlice::Piece{block, 0, block->size});
    TextSearch::Request request;
    request.text = TextSlice(pieces);
    request.pattern.bytes = "not there";
    std::atomic<int> doneCalls{0};
    TextSearch search(request, Pairs(), [&] { ++doneCalls; });
    ASSERT_TRUE(dctest::WaitUntil([&] { return search.Progress() > 0; }));
    EXPECT_LT(search.Progress(), 1.0);
    search.Cancel();
    ASSERT_TRUE(dctest::WaitUntil([&] { return search.Done(); }));
    EXPECT_TRUE(search.GetResult().cancelled);
    EXPECT_FALSE(search.GetResult().found);
    EXPECT_TRUE(dctest::WaitUntil([&] { return doneCalls.load() == 1; })); // called after Done() turns true

    auto another = std::make_unique<TextSearch>(request, Pairs());
    another.reset(); // cancels and joins
}

} // namespace
