// Names from the sender: they never leave the folder, never hide in it, never
// carry control bytes, fit the file system; numbered variants keep the
// extension.
#include "transfer/core/safe_name.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace transfer;

TEST(SafeName, NamesFromTheSenderAreMadeSafe)
{
    const std::pair<std::string, std::string> cases[] = {
        {"firmware.bin", "firmware.bin"},
        {"sub/dir/image.img", "image.img"},
        {"/etc/passwd", "passwd"},
        {"..\\..\\boot.ini", "boot.ini"},
        {".bashrc", "bashrc"},
        {"...", "file"},
        {"", "file"},
        {"dir/", "file"},
        {"tab\there", "tab_here"},
        {"bell\a\x7f", "bell__"},
        {"中文名.txt", "中文名.txt"},
        {" leading space", " leading space"},
    };
    for (const auto &[sent, safe] : cases) {
        EXPECT_EQ(SafeFileName(sent), safe) << sent;
        EXPECT_TRUE(IsSafeFileName(SafeFileName(sent))) << sent;
    }
}

TEST(SafeName, ALongNameIsCutKeepingItsExtensionAndWholeCharacters)
{
    const std::string stem(300, 'a');
    EXPECT_EQ(SafeFileName(stem + ".tar"), std::string(kLongestName - 4, 'a') + ".tar");
    std::string wide;
    for (int i = 0; i < 100; ++i)
        wide += "\xE4\xB8\xAD"; // 中: three bytes
    const std::string cut = SafeFileName(wide);
    EXPECT_LE(cut.size(), kLongestName);
    EXPECT_EQ(cut.size() % 3, 0u) << "no character split";
    EXPECT_EQ(SafeFileName(std::string(300, 'b')).size(), kLongestName);
}

TEST(SafeName, OnlyWhatSafeFileNameMakesIsSafe)
{
    for (const std::string &unsafe : std::vector<std::string>{"", ".x", "..", "a/b", "a\nb", std::string(256, 'x')})
        EXPECT_FALSE(IsSafeFileName(unsafe)) << unsafe;
}

TEST(SafeName, NumberedVariantsKeepTheExtensionAndFit)
{
    EXPECT_EQ(NumberedName("log.txt", 2), "log (2).txt");
    EXPECT_EQ(NumberedName("archive.tar.gz", 3), "archive.tar (3).gz");
    EXPECT_EQ(NumberedName("README", 10), "README (10)");
    EXPECT_EQ(NumberedName(".profile", 2), ".profile (2)");
    const std::string longest = NumberedName(std::string(kLongestName - 4, 'a') + ".bin", 2);
    EXPECT_EQ(longest.size(), kLongestName);
    EXPECT_EQ(longest.substr(longest.size() - 9), "a (2).bin");
}

} // namespace
