// "Save As": the three formats against plain models, whole and for a
// selection; every failure leaves nothing under the name and no temporary
// file; a cancel leaves nothing either.
#include <cerrno>
#include <csignal>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include "memo/document/arrival_times.h"
#include "memo/document/hex_rows.h"
#include "memo/textstore/text_store.h"
#include "memo/tools/core/history_save.h"
#include "tests/memo/textstore/reference_text.h"
#include "tests/memo/tools/core/child_process.h"
#include "tests/memo/tools/core/temp_folder.h"
#include "tests/support/wait_until.h"

using history::AppendHexRow;
using history::ClockText;
using history::HistorySave;
using history::kBytesPerRow;
using history::kFramePauseMs;
using history::Millis;
using history::SaveFormat;
using textstore::TextStore;

namespace {

void TestCharacters(const unsigned char *bytes, std::size_t count, std::string &utf8)
{
    for (std::size_t i = 0; i < count; ++i)
        utf8 += bytes[i] >= 0x20 && bytes[i] < 0x7F ? std::string(1, char(bytes[i])) : "\xC2\xB7"; // ·
}

// A history: the bytes in a store of small packed blocks, a time per byte.
struct History {
    std::string text;
    std::vector<Millis> times;
    std::unique_ptr<TextStore> store;
    history::ArrivalTimes arrival;

    History(unsigned seed, std::size_t size)
    {
        std::mt19937 rng(seed);
        static const std::string kPieces[] = {
            "line of text",       "\r\n",     "\n",        "\r", "\r\r\n", "\xD6\xD0\xCE\xC4",
            std::string(1, '\0'), "\x7F\xFF", "frame 0x55"};
        textstore::Options o;
        o.blockBytes = 97;
        o.backgroundCompression = false; // packed here: no thread, so tests may fork
        store = std::make_unique<TextStore>(kTestEncoding, o);
        Millis clock = 1'700'000'000'000;
        while (text.size() < size) {
            std::string chunk;
            for (int k = 1 + int(rng() % 4); k > 0; --k)
                chunk += kPieces[rng() % (sizeof kPieces / sizeof kPieces[0])];
            const unsigned roll = rng() % 6;
            clock += roll == 0 ? kFramePauseMs + Millis(rng() % 900) : roll < 3 ? 0 : Millis(rng() % 20);
            text += chunk;
            times.insert(times.end(), chunk.size(), clock);
            store->Append(chunk.data(), chunk.size());
            arrival.Append(chunk.size(), clock);
        }
    }

    std::string ModelTimes(uint64_t from, uint64_t count) const
    {
        std::string out;
        bool lineStart = true;
        for (uint64_t i = from; i < from + count; ++i) {
            if (lineStart) {
                out += ClockText(times[i]) + " ";
                lineStart = false;
            }
            out += text[i];
            if (text[i] == '\n') {
                lineStart = true;
            } else if (text[i] == '\r') {
                if (i + 1 < from + count && text[i + 1] == '\n')
                    out += text[++i];
                lineStart = true;
            }
        }
        return out;
    }

    std::string ModelHex(uint64_t from, uint64_t count, bool withTimes) const
    {
        std::string out;
        const uint64_t end = from + count;
        for (uint64_t rowStart = 0; rowStart < text.size();) {
            uint64_t rowEnd = rowStart + 1;
            while (rowEnd < text.size() && rowEnd - rowStart < kBytesPerRow &&
                   times[rowEnd] - times[rowEnd - 1] < kFramePauseMs)
                ++rowEnd;
            const uint64_t a = std::max(rowStart, from), b = std::min(rowEnd, end);
            if (a < b) {
                if (withTimes)
                    out += ClockText(times[a]) + "  ";
                AppendHexRow(a, reinterpret_cast<const unsigned char *>(text.data() + a), b - a, TestCharacters, out);
                out += '\n';
            }
            rowStart = rowEnd;
        }
        return out;
    }

    HistorySave::Request Request(const std::string &path, SaveFormat format, uint64_t from, uint64_t count) const
    {
        HistorySave::Request r;
        r.path = path;
        r.format = format;
        r.text = store->Slice(from, count);
        r.firstOffset = from;
        r.times = arrival.Snapshot();
        r.characters = TestCharacters;
        return r;
    }
};

HistorySave::Result Save(HistorySave::Request request)
{
    int doneCalls = 0;
    HistorySave::Result result;
    {
        HistorySave save(std::move(request), [&] { ++doneCalls; });
        EXPECT_TRUE(dctest::WaitUntil([&] { return save.Done(); }));
        EXPECT_EQ(save.Progress(), 1.0);
        result = save.GetResult();
    }
    EXPECT_EQ(doneCalls, 1); // read after the join
    return result;
}

TEST(HistorySave, WritesTheThreeFormatsAsThePlainModelsDo)
{
    const History h(3, 6000);
    dctest::TempFolder folder;
    struct Range {
        uint64_t from, count;
    } ranges[] = {{0, h.text.size()}, {1234, 2000}, {5, 1}, {0, 0}};
    for (const Range &range : ranges) {
        SCOPED_TRACE(testing::Message() << "from " << range.from << " count " << range.count);
        const std::string path = folder / "saved.txt";
        ASSERT_TRUE(Save(h.Request(path, SaveFormat::Raw, range.from, range.count)).ok);
        EXPECT_EQ(folder.Read(path), h.text.substr(range.from, range.count));
        ASSERT_TRUE(Save(h.Request(path, SaveFormat::Times, range.from, range.count)).ok);
        EXPECT_EQ(folder.Read(path), h.ModelTimes(range.from, range.count));
        ASSERT_TRUE(Save(h.Request(path, SaveFormat::Hex, range.from, range.count)).ok);
        EXPECT_EQ(folder.Read(path), h.ModelHex(range.from, range.count, false));
        HistorySave::Request withTimes = h.Request(path, SaveFormat::Hex, range.from, range.count);
        withTimes.withTimes = true;
        ASSERT_TRUE(Save(withTimes).ok);
        EXPECT_EQ(folder.Read(path), h.ModelHex(range.from, range.count, true));
        EXPECT_EQ(folder.Names(), std::vector<std::string>{"saved.txt"}) << "no temporary file left";
    }
}

TEST(HistorySave, AReplacedFileKeepsItsPermissions)
{
    const History h(4, 500);
    dctest::TempFolder folder;
    const std::string path = folder / "kept.log";
    folder.Write(path, "old");
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    ASSERT_TRUE(Save(h.Request(path, SaveFormat::Raw, 0, 100)).ok);
    EXPECT_EQ(folder.Read(path), h.text.substr(0, 100));
    struct stat st = {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// Each failure: the system's reason, nothing under the name (or the old file
// unchanged), no temporary file.
TEST(HistorySave, FailuresNameTheReasonAndLeaveNothingBehind)
{
    const History h(5, 3000);
    dctest::TempFolder folder;
    ASSERT_EQ(::mkdir((folder / "a folder").c_str(), 0755), 0);
    struct Case {
        std::string path;
        int error;
    } cases[] = {
        {folder / "a folder", EISDIR},
        {folder / "a folder/", EISDIR},
        {folder / "missing/x.log", ENOENT},
        {folder / std::string(300, 'n'), ENAMETOOLONG},
        {"", ENOENT},
    };
    for (const Case &c : cases) {
        const HistorySave::Result r = Save(h.Request(c.path, SaveFormat::Raw, 0, h.text.size()));
        EXPECT_FALSE(r.ok) << c.path;
        EXPECT_FALSE(r.cancelled) << c.path;
        EXPECT_EQ(r.error, c.error) << c.path;
        EXPECT_EQ(r.errorText, strerror(c.error)) << c.path;
    }
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"a folder"});
}

TEST(HistorySave, AFolderThatCannotBeWrittenGivesNoPermission)
{
    const History h(6, 300);
    dctest::TempFolder folder;
    ASSERT_EQ(::chmod(folder.Path().c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((folder / "locked").c_str(), 0555), 0);
    const int code = dctest::ExitCodeOfChild([&] {
        if (!dctest::DropRoot())
            return 100;
        const HistorySave::Result r = Save(h.Request(folder / "locked/x.log", SaveFormat::Raw, 0, 300));
        return r.ok ? 101 : r.error;
    });
    ASSERT_NE(code, 100) << "could not drop root";
    EXPECT_EQ(code, EACCES);
    EXPECT_TRUE(dctest::TempFolder::Read(folder / "locked/x.log").empty());
}

// A file size limit makes the writes fail part way (EFBIG); the file already
// under the name stays as it was.
TEST(HistorySave, AWriteFailingPartWayKeepsTheOldFileAndLeavesNoTemporary)
{
    const History h(7, 200'000);
    dctest::TempFolder folder;
    const std::string path = folder / "big.txt";
    folder.Write(path, "the old contents");
    for (SaveFormat format : {SaveFormat::Raw, SaveFormat::Times, SaveFormat::Hex}) {
        const int code = dctest::ExitCodeOfChild([&] {
            signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{50'000, 50'000};
            setrlimit(RLIMIT_FSIZE, &limit);
            const HistorySave::Result r = Save(h.Request(path, format, 0, h.text.size()));
            return r.ok ? 101 : r.error;
        });
        EXPECT_EQ(code, EFBIG) << int(format);
        EXPECT_EQ(folder.Read(path), "the old contents");
        EXPECT_EQ(folder.Names(), std::vector<std::string>{"big.txt"});
    }
}

// Ten thousand times one packed block: the cancel always comes first.
TEST(HistorySave, ACancelLeavesNothing)
{
    textstore::BlockPacker packer(1);
    std::string bytes;
    for (int i = 0; bytes.size() < 128 * 1024; ++i)
        bytes += "line " + std::to_string(i) + "\r\n";
    const textstore::BlockPtr block = packer.Pack(*textstore::MakeRawBlock(bytes));
    ASSERT_TRUE(block);
    dctest::TempFolder folder;
    for (SaveFormat format : {SaveFormat::Raw, SaveFormat::Times, SaveFormat::Hex}) {
        HistorySave::Request request;
        request.path = folder / "cancelled.txt";
        request.format = format;
        request.text = textstore::TextSlice(std::vector<textstore::TextSlice::Piece>(10000, {block, 0, block->size}));
        HistorySave save(request);
        ASSERT_TRUE(dctest::WaitUntil([&] { return save.Progress() > 0; }));
        save.Cancel();
        ASSERT_TRUE(dctest::WaitUntil([&] { return save.Done(); }));
        EXPECT_TRUE(save.GetResult().cancelled);
        EXPECT_FALSE(save.GetResult().ok);
        EXPECT_EQ(save.GetResult().error, 0);
        EXPECT_TRUE(folder.Names().empty());
    }
    // Destroyed while running: cancelled and joined, nothing left.
    HistorySave::Request request;
    request.path = folder / "dropped.txt";
    request.text = textstore::TextSlice(std::vector<textstore::TextSlice::Piece>(10000, {block, 0, block->size}));
    {
        HistorySave save(request);
    }
    EXPECT_TRUE(folder.Names().empty());
}

} // namespace
