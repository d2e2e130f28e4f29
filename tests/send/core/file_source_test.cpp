// A file read for sending: its bytes as they are, a chunk at a time, and the
// system's reason when it cannot be read.
#include "send/core/file_source.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace {

class TempFolder {
public:
    TempFolder()
    {
        char name[] = "/tmp/dc-file-source.XXXXXX";
        path = mkdtemp(name);
    }
    ~TempFolder() { std::system(("rm -rf '" + path + "'").c_str()); }
    std::string path;
};

TEST(FileSourceTest, ReadsEveryByteInChunks)
{
    TempFolder folder;
    const std::string path = folder.path + "/data.bin";
    std::string bytes;
    for (int i = 0; i < 100000; ++i)
        bytes.push_back(static_cast<char>(i * 7));
    std::ofstream(path, std::ios::binary) << bytes;

    std::string error;
    auto source = FileSource::Open(path, &error);
    ASSERT_TRUE(source) << error;
    EXPECT_EQ(source->Size(), bytes.size());
    std::string got;
    char chunk[4096];
    long n;
    while ((n = source->Read(chunk, sizeof chunk)) > 0)
        got.append(chunk, static_cast<std::size_t>(n));
    EXPECT_EQ(n, 0);
    EXPECT_EQ(got, bytes);
}

TEST(FileSourceTest, AFileThatCannotBeReadNamesItAndTheSystemsReason)
{
    TempFolder folder;
    struct Case {
        std::string path;
        const char *reason;
    } cases[] = {{folder.path + "/missing.bin", "No such file or directory"},
                 {folder.path, "Is a directory"},
                 {folder.path + "/missing/inside.bin", "No such file or directory"},
                 {folder.path + "/pipe", "not a regular file"},
                 {"/dev/null", "not a regular file"}};
    // A pipe nobody writes to: the open must not wait for a writer.
    ASSERT_EQ(mkfifo((folder.path + "/pipe").c_str(), 0600), 0);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        std::string error;
        EXPECT_FALSE(FileSource::Open(c.path, &error));
        EXPECT_EQ(error, c.path + ": " + c.reason);
    }
}

TEST(FileSourceTest, AReadThatFailsGivesTheSystemsReason)
{
    // The process's own memory read from address 0, which is never mapped:
    // the open succeeds and the read fails with EIO, as a failing disk does.
    const std::string path = "/proc/self/mem";
    std::string error;
    auto source = FileSource::Open(path, &error);
    ASSERT_TRUE(source) << error;
    char chunk[16];
    EXPECT_EQ(source->Read(chunk, sizeof chunk), -1);
    EXPECT_EQ(source->Error(), path + ": Input/output error");
}

} // namespace
