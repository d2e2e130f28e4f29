// The real file side: a received file shows under its name only once it is
// committed whole (with its time), a taken name gets the next free variant
// unless overwriting is allowed, nothing is left behind by a file dropped or
// a folder removed, and sources read in pieces of any size.
#include "transfer/core/posix_file_side.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "tests/transfer/core/temp_folder.h"

namespace {

using namespace transfer;
using namespace transfertest;

bool Write(SinkFile &sink, const std::string &bytes)
{
    int error = 0;
    return sink.Write(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size(), error);
}

class PosixFileSideTest : public testing::Test {
protected:
    TempFolder tmp;
    PosixFileSide files;
    int error = 0;
};

TEST_F(PosixFileSideTest, AFileGetsItsNameAndTimeOnlyWhenCommitted)
{
    auto sink = files.CreateSink(tmp.Path(), "fw.bin", false, error);
    ASSERT_TRUE(sink) << ErrorText(error);
    const std::string bytes = Pattern(200000); // more than the sink gathers before writing
    ASSERT_TRUE(Write(*sink, bytes.substr(0, 100)));
    ASSERT_TRUE(Write(*sink, bytes.substr(100)));
    const auto names = tmp.Names();
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0].rfind(".dualconsole-", 0), 0u) << names[0] << ": a hidden temporary name";

    std::string path;
    ASSERT_TRUE(sink->Commit(1234567890, path, error)) << ErrorText(error);
    EXPECT_EQ(path, tmp / "fw.bin");
    EXPECT_EQ(tmp.Names(), std::vector<std::string>{"fw.bin"});
    EXPECT_EQ(ReadFile(path), bytes);
    EXPECT_EQ(ModificationTime(path), 1234567890);
    sink.reset();
    EXPECT_EQ(tmp.Names(), std::vector<std::string>{"fw.bin"}) << "a committed file stays";
}

TEST_F(PosixFileSideTest, AFileDroppedBeforeItsCommitLeavesNothing)
{
    auto sink = files.CreateSink(tmp.Path(), "fw.bin", true, error);
    ASSERT_TRUE(Write(*sink, Pattern(100000)));
    sink.reset();
    EXPECT_EQ(tmp.Names(), std::vector<std::string>{});
}

TEST_F(PosixFileSideTest, ATakenNameGetsTheNextFreeVariantUnlessOverwritingIsAllowed)
{
    WriteFile(tmp / "log.txt", "old");
    WriteFile(tmp / "log (2).txt", "older");
    std::string path;
    auto sink = files.CreateSink(tmp.Path(), "log.txt", false, error);
    Write(*sink, "new");
    ASSERT_TRUE(sink->Commit(0, path, error));
    EXPECT_EQ(path, tmp / "log (3).txt");
    EXPECT_EQ(ReadFile(tmp / "log.txt"), "old");
    EXPECT_EQ(ReadFile(path), "new");

    sink = files.CreateSink(tmp.Path(), "log.txt", true, error);
    Write(*sink, "newest");
    ASSERT_TRUE(sink->Commit(0, path, error));
    EXPECT_EQ(path, tmp / "log.txt");
    EXPECT_EQ(ReadFile(path), "newest");
}

TEST_F(PosixFileSideTest, AFolderRemovedMeanwhileFailsTheCommitWithTheSystemsReason)
{
    const std::string folder = tmp.Folder("in");
    auto sink = files.CreateSink(folder, "a.bin", false, error);
    ASSERT_TRUE(sink);
    Write(*sink, "abc");
    TempFolder::Remove(folder);
    std::string path;
    EXPECT_FALSE(sink->Commit(0, path, error));
    EXPECT_EQ(error, ENOENT);
    sink.reset();
    EXPECT_EQ(tmp.Names(), std::vector<std::string>{});

    EXPECT_FALSE(files.CreateSink(tmp / "missing", "a.bin", false, error));
    EXPECT_EQ(error, ENOENT);
    EXPECT_FALSE(files.CreateSink(tmp.Path(), "sub/a.bin", false, error)) << "a name never holds a folder";
}

TEST_F(PosixFileSideTest, ASourceReadsInAnyPiecesAndSaysWhatItIs)
{
    const std::string bytes = Pattern(70000);
    WriteFile(tmp / "src.bin", bytes);
    SetModificationTime(tmp / "src.bin", 1000000000);
    auto source = files.OpenSource(tmp / "src.bin", error);
    ASSERT_TRUE(source);
    EXPECT_EQ(source->Info().name, "src.bin");
    EXPECT_EQ(source->Info().size, bytes.size());
    EXPECT_EQ(source->Info().mtime, 1000000000);
    std::string got;
    uint8_t buffer[1024];
    for (std::size_t piece = 1;; piece = piece % 1000 + 7) {
        const long n = source->Read(buffer, piece, error);
        ASSERT_GE(n, 0);
        if (n == 0)
            break;
        got.append(reinterpret_cast<char *>(buffer), static_cast<std::size_t>(n));
    }
    EXPECT_EQ(got, bytes);

    EXPECT_FALSE(files.OpenSource(tmp / "none", error));
    EXPECT_EQ(error, ENOENT);
    EXPECT_FALSE(files.OpenSource(tmp.Path(), error));
    EXPECT_EQ(error, EISDIR);
}

} // namespace
