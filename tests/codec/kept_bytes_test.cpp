#include "codec/kept_bytes.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

using codec::KeptBytes;
using codec::StreamBytes;

std::string Read(const StreamBytes &bytes, std::uint64_t from, std::uint64_t to)
{
    std::string out;
    bytes.ForEachPiece(from, to, [&](const char *data, std::size_t size) { out.append(data, size); });
    return out;
}

// Chunks of any size, some larger than the ring, after a start at any
// offset: the view of the kept bytes and the next chunk reads as the last
// bytes of the stream, and finds what a plain search finds there.
TEST(KeptBytesTest, ViewReadsAsTheEndOfTheStream)
{
    for (const std::size_t capacity : {0u, 1u, 7u, 64u}) {
        std::mt19937 random(static_cast<unsigned>(capacity));
        const std::uint64_t first = random() % 1000;
        KeptBytes kept(capacity);
        kept.Clear(first);
        std::string stream; // every byte since `first`
        for (int n = 0; n < 300; ++n) {
            std::string chunk(random() % 90, '\0');
            for (char &c : chunk)
                c = "ab\n"[random() % 3];
            const StreamBytes bytes(kept, chunk.data(), chunk.size());
            const std::string whole = stream + chunk;
            const std::uint64_t end = first + whole.size();
            const std::uint64_t begin = first + stream.size() - std::min<std::size_t>(capacity, stream.size());
            SCOPED_TRACE("capacity " + std::to_string(capacity) + ", chunk " + std::to_string(n));
            ASSERT_EQ(bytes.Begin(), begin);
            ASSERT_EQ(bytes.End(), end);
            const std::uint64_t from = begin + random() % (end - begin + 1);
            const std::uint64_t to = from + random() % (end - from + 1);
            const std::string expected = whole.substr(from - first, to - from);
            ASSERT_EQ(Read(bytes, from, to), expected);
            const std::size_t lf = expected.find('\n');
            const std::size_t lastLf = expected.rfind('\n');
            EXPECT_EQ(bytes.Find('\n', from, to), lf == std::string::npos ? to : from + lf);
            EXPECT_EQ(bytes.FindLast('\n', from, to), lastLf == std::string::npos ? to : from + lastLf);
            kept.Append(chunk.data(), chunk.size());
            stream = whole;
        }
    }
}

} // namespace
