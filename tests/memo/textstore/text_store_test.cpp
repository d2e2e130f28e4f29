// The store against a plain model of the text: bytes, positions, caret stops
// and paragraphs, while appending in pieces, after Clear, and through edits,
// with blocks small enough that every kind of boundary is crossed.
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "memo/textstore/text_store.h"
#include "tests/memo/textstore/reference_text.h"

using textstore::Options;
using textstore::Paragraph;
using textstore::TextStore;

namespace {

// Bytes that exercise the text model: breaks, leads, trails, pair-refusing trails, plain.
std::string RandomText(std::mt19937 &rng, std::size_t size, int longLines)
{
    static const unsigned char kInteresting[] = {'\r', '\n', 0x81, 0xB0, 0xD6, 0xFE, 0xFF, 0x40,
                                                 0x7F, 0x80, 'a',  0x00, 0xA1, 0xC4, 0x41, 0x8A};
    std::string s;
    std::uniform_int_distribution<int> pick(0, 99);
    while (s.size() < size) {
        const int r = pick(rng);
        if (r < longLines) {
            // A run without breaks, long enough to be cut.
            std::size_t run = std::uniform_int_distribution<std::size_t>(20, 120)(rng);
            for (std::size_t i = 0; i < run; ++i) {
                unsigned char b = (rng() % 3 == 0) ? 0x81 + rng() % 0x7E : 0x40 + rng() % 0x40;
                s.push_back(char(b));
            }
        } else if (r < 70) {
            s.push_back(char(kInteresting[rng() % sizeof kInteresting]));
        } else {
            s.push_back(char(rng() % 256));
        }
    }
    s.resize(size);
    return s;
}

void ExpectSameText(const TextStore &store, const ReferenceText &model)
{
    const std::string &text = model.text;
    ASSERT_EQ(store.Size(), text.size());
    std::string all;
    store.Read(0, text.size() + 10, all);
    ASSERT_EQ(all, text);
    ASSERT_EQ(store.Positions(), model.Positions());
    ASSERT_EQ(store.ParagraphCount(), model.paragraphs.size());
    for (const Paragraph &want : model.paragraphs) {
        const Paragraph got = store.ParagraphAt(want.index);
        ASSERT_EQ(got.index, want.index);
        ASSERT_EQ(got.start, want.start) << "paragraph " << want.index;
        ASSERT_EQ(got.contentEnd, want.contentEnd) << "paragraph " << want.index;
        ASSERT_EQ(got.end, want.end) << "paragraph " << want.index;
    }
    ASSERT_EQ(store.ParagraphAt(model.paragraphs.size() + 5).index, model.paragraphs.size() - 1);
    for (uint64_t x = 0; x <= text.size(); ++x) {
        ASSERT_EQ(store.ParagraphOf(x).index, model.ParagraphOf(x).index) << "offset " << x;
        ASSERT_EQ(store.PositionOfOffset(x), model.PositionOfOffset(x)) << "offset " << x;
        ASSERT_EQ(store.StopAtOrBefore(x), model.StopAtOrBefore(x)) << "offset " << x;
        ASSERT_EQ(store.NextStop(x), model.NextStop(x)) << "offset " << x;
        ASSERT_EQ(store.PrevStop(x), model.PrevStop(x)) << "offset " << x;
    }
    for (uint64_t p = 0; p <= model.Positions() + 1; ++p)
        ASSERT_EQ(store.OffsetOfPosition(p), model.OffsetOfPosition(p)) << "position " << p;
}

struct Shape {
    std::size_t blockBytes;
    std::size_t paragraphBytes;
    bool background;
};

class TextStoreModel : public ::testing::TestWithParam<Shape> {
protected:
    Options MakeOptions() const
    {
        Options o;
        o.blockBytes = GetParam().blockBytes;
        o.paragraphBytes = GetParam().paragraphBytes;
        o.backgroundCompression = GetParam().background;
        o.cacheBlocks = 2;
        return o;
    }
};

TEST_P(TextStoreModel, AppendsInRandomPiecesMatchTheModel)
{
    for (unsigned seed = 1; seed <= 6; ++seed) {
        std::mt19937 rng(seed);
        TextStore store(kTestEncoding, MakeOptions());
        const std::string text = RandomText(rng, 1500 + seed * 300, int(seed * 5));
        std::size_t at = 0;
        while (at < text.size()) {
            const std::size_t n = std::min<std::size_t>(text.size() - at, rng() % 4 == 0 ? 1 : rng() % 97);
            store.Append(text.data() + at, n);
            at += n;
            if (rng() % 8 == 0) {
                ASSERT_NO_FATAL_FAILURE(
                    ExpectSameText(store, ReferenceText(text.substr(0, at), GetParam().paragraphBytes)));
            }
        }
        store.WaitIdle();
        ASSERT_NO_FATAL_FAILURE(ExpectSameText(store, ReferenceText(text, GetParam().paragraphBytes)))
            << "seed " << seed;
    }
}

TEST_P(TextStoreModel, ClearEmptiesTheIndexAndAppendsStartAfresh)
{
    std::mt19937 rng(7);
    TextStore store(kTestEncoding, MakeOptions());
    const std::string before = RandomText(rng, 3000, 20);
    store.Append(before.data(), before.size());
    store.Clear();
    ASSERT_NO_FATAL_FAILURE(ExpectSameText(store, ReferenceText("", GetParam().paragraphBytes)));
    const Paragraph empty = store.ParagraphAt(0);
    EXPECT_EQ(empty.start, 0u);
    EXPECT_EQ(empty.end, 0u);
    // The line after Clear starts afresh: its cuts count from offset 0.
    const std::string after = RandomText(rng, 2000, 30);
    for (std::size_t at = 0; at < after.size(); at += 61)
        store.Append(after.data() + at, std::min<std::size_t>(61, after.size() - at));
    ASSERT_NO_FATAL_FAILURE(ExpectSameText(store, ReferenceText(after, GetParam().paragraphBytes)));
}

TEST_P(TextStoreModel, InsertsAndErasesInTheMiddleMatchTheModel)
{
    for (unsigned seed = 1; seed <= 4; ++seed) {
        std::mt19937 rng(100 + seed);
        TextStore store(kTestEncoding, MakeOptions());
        std::string text = RandomText(rng, 4000, 15);
        store.Append(text.data(), text.size());
        for (int edit = 0; edit < 60; ++edit) {
            const uint64_t offset = rng() % (text.size() + 1);
            if (rng() % 2) {
                const std::string bytes = RandomText(rng, rng() % 3 == 0 ? 1 : rng() % 300, 10);
                store.Insert(offset, bytes.data(), bytes.size());
                text.insert(offset, bytes);
            } else {
                const uint64_t count = rng() % 3 == 0 ? 1 : rng() % 700;
                store.Erase(offset, count);
                text.erase(offset, count);
            }
            if (edit % 3 == 0) {
                ASSERT_NO_FATAL_FAILURE(ExpectSameText(store, ReferenceText(text, GetParam().paragraphBytes)))
                    << "seed " << seed << " edit " << edit;
            }
        }
        store.WaitIdle();
        ASSERT_NO_FATAL_FAILURE(ExpectSameText(store, ReferenceText(text, GetParam().paragraphBytes)));
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, TextStoreModel,
                         ::testing::Values(Shape{64, 7, true}, Shape{64, 100, false}, Shape{257, 16, true},
                                           Shape{4096, 1024, true}, Shape{8, 2, false}),
                         [](const ::testing::TestParamInfo<Shape> &info) {
                             return "block" + std::to_string(info.param.blockBytes) + "_cut" +
                                    std::to_string(info.param.paragraphBytes) +
                                    (info.param.background ? "_thread" : "_inline");
                         });

class TextStoreCases : public ::testing::Test {
protected:
    Options SmallBlocks(std::size_t blockBytes, std::size_t paragraphBytes = 1024)
    {
        Options o;
        o.blockBytes = blockBytes;
        o.paragraphBytes = paragraphBytes;
        return o;
    }
};

// A pair or a CR LF that arrives in two appends, including where the first
// half lands as the last byte of a full block.
TEST_F(TextStoreCases, PairsAndCrLfSplitAcrossAppendsAndBlocks)
{
    const std::string cases[] = {std::string("\xB0\xA1"), std::string("\r\n"), std::string("\xB0\xB0\xB0"),
                                 std::string("\r\r\n"), std::string("\xB0\r\n")};
    for (const std::string &piece : cases) {
        for (std::size_t prefix = 0; prefix < 20; ++prefix) {
            for (std::size_t split = 1; split < piece.size(); ++split) {
                TextStore store(kTestEncoding, SmallBlocks(16, 5));
                std::string text(prefix, 'x');
                text += piece + "yy\xB0";
                store.Append(text.data(), prefix + split);
                store.Append(text.data() + prefix + split, text.size() - prefix - split);
                ASSERT_NO_FATAL_FAILURE(ExpectSameText(store, ReferenceText(text, 5))) << prefix << " " << split;
            }
        }
    }
}

// A lone lead or CR at the end counts as itself until the next byte tells more.
TEST_F(TextStoreCases, TheLastByteIsReadAsTheEndOfTheText)
{
    TextStore store(kTestEncoding, SmallBlocks(64));
    store.Append("ab\r", 3);
    EXPECT_EQ(store.ParagraphCount(), 2u);
    EXPECT_EQ(store.ParagraphAt(0).contentEnd, 2u);
    store.Append("\n", 1);
    EXPECT_EQ(store.ParagraphCount(), 2u);
    EXPECT_EQ(store.ParagraphAt(0).contentEnd, 2u);
    EXPECT_EQ(store.ParagraphAt(1).start, 4u);
    EXPECT_EQ(store.Positions(), 4u);
    store.Append("\xB0", 1);
    EXPECT_EQ(store.Positions(), 5u);
    store.Append("\xA1", 1);
    EXPECT_EQ(store.Positions(), 5u);
    EXPECT_EQ(store.NextStop(4), 6u);
}

// An edit whose region runs to the end of the text (the block being written
// is empty) can leave a lead or a CR as the last byte: the next append may
// still bring its trail or LF.  (Found by fuzz/text_store_fuzz.)
TEST_F(TextStoreCases, AnEditThatEndsTheTextLeavesItsLastByteOpenForTheNextAppend)
{
    const struct {
        const char *name;
        std::string before; // a full block ending in a pair or CR LF, so nothing follows it
        uint64_t eraseAt, eraseCount;
        std::string insert;
        std::string append;
    } cases[] = {
        {"erase a trail", "abcdefg\xB0\xA1", 8, 1, "", "\xA1"},
        {"erase an LF", "abcdefg\r\n", 8, 1, "", "\n"},
        {"erase from a trail to the end, over two blocks", "abcdefg\xB0\xA1hijklmn\r\n", 8, 10, "", "\xA1 more"},
        {"erase from an LF to the end, over two blocks", "abcdefg\r\nhijklmn\r\n", 8, 10, "", "\nmore"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TextStore store(kTestEncoding, SmallBlocks(8, 3));
        std::string text = c.before;
        store.Append(text.data(), text.size());
        store.Erase(c.eraseAt, c.eraseCount);
        text.erase(c.eraseAt, c.eraseCount);
        store.Insert(c.eraseAt, c.insert.data(), c.insert.size());
        text.insert(c.eraseAt, c.insert);
        ASSERT_NO_FATAL_FAILURE(ExpectSameText(store, ReferenceText(text, 3)));
        store.Append(c.append.data(), c.append.size());
        text += c.append;
        ASSERT_NO_FATAL_FAILURE(ExpectSameText(store, ReferenceText(text, 3)));
    }
}

// Typing into the middle of a long history, one byte at a time, then a lead
// typed before a run of leads that straddles block boundaries re-pairs the run.
TEST_F(TextStoreCases, TypingAndRepairingRunsOfLeadsAcrossBlocks)
{
    TextStore store(kTestEncoding, SmallBlocks(32, 10));
    std::string text;
    for (int i = 0; i < 40; ++i)
        text += "line " + std::to_string(i) + " \xD6\xD0\xCE\xC4\r\n";
    text += std::string(150, '\xB0') + "end";
    store.Append(text.data(), text.size());
    uint64_t caret = 300;
    for (char c : std::string("typed \xB0\xA1 here\n")) {
        store.Insert(caret, &c, 1);
        text.insert(caret, 1, c);
        ++caret;
    }
    ASSERT_NO_FATAL_FAILURE(ExpectSameText(store, ReferenceText(text, 10)));
    const uint64_t run = text.find(std::string(150, '\xB0'));
    for (int k = 0; k < 3; ++k) {
        store.Insert(run, "\xB0", 1);
        text.insert(run, 1, '\xB0');
        ASSERT_NO_FATAL_FAILURE(ExpectSameText(store, ReferenceText(text, 10)));
    }
    store.Erase(run, 1);
    text.erase(run, 1);
    ASSERT_NO_FATAL_FAILURE(ExpectSameText(store, ReferenceText(text, 10)));
    // Joining a CR and an LF across what were block boundaries.
    const uint64_t cr = text.find("\r\n");
    store.Erase(cr + 1, 1);
    text.erase(cr + 1, 1);
    store.Insert(cr + 1, "\n", 1);
    text.insert(cr + 1, "\n");
    ASSERT_NO_FATAL_FAILURE(ExpectSameText(store, ReferenceText(text, 10)));
}

TEST_F(TextStoreCases, EveryByteValueRoundTripsThroughPackedBlocks)
{
    for (int level : {-1, 1, 3}) {
        Options o = SmallBlocks(1000);
        o.level = level;
        o.cacheBlocks = 2;
        TextStore store(kTestEncoding, o);
        std::mt19937 rng(level + 10);
        std::string text;
        for (int round = 0; round < 40; ++round) {
            std::string chunk;
            const std::size_t n = rng() % 3000;
            for (std::size_t i = 0; i < n; ++i)
                chunk.push_back(char(rng() % 2 ? (i + round) % 256 : i % 3 ? 'x' : rng() % 256));
            store.Append(chunk.data(), chunk.size());
            text += chunk;
        }
        store.WaitIdle();
        std::string all;
        store.Read(0, text.size(), all);
        ASSERT_EQ(all, text);
        for (int k = 0; k < 200; ++k) {
            const uint64_t offset = rng() % (text.size() + 10), count = rng() % 5000;
            std::string part;
            store.Read(offset, count, part);
            ASSERT_EQ(part, offset < text.size() ? text.substr(offset, count) : std::string());
            ASSERT_EQ(store.Slice(offset, count).ToString(), part);
        }
    }
}

} // namespace
