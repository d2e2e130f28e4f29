// The list's file: what it reads, what it writes back (unknown keys kept),
// and every kind of bad file with one message naming the file, the row and
// the fault, the list left as it was.
#include "commands/core/command_list_file.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "codec/code_page_936.h"
#include "tests/commands/core/temporary_folder.h"

namespace {

using commands::CommandList;
using commands::CommandListDocument;
using commands::CommandRow;
using commands::LineEnding;
using commands::ListFileResult;

// A file as FormatCommandList writes it, with keys this version does not
// know at the top, in a row and in a checksum.
const std::string kFile = R"({
  "commands": [
    {
      "name": "读保持寄存器",
      "data": "01 03 00 00 00 02",
      "hex": true,
      "ending": "",
      "checksum": "CRC-16/MODBUS",
      "delay_ms": 100,
      "enabled": true,
      "expect": {
        "pattern": "01 03 04",
        "timeout_ms": 500
      }
    },
    {
      "name": "信号强度",
      "data": "AT+CSQ",
      "hex": false,
      "ending": "CRLF",
      "delay_ms": 0,
      "enabled": false
    },
    {
      "name": "GPS",
      "data": "$GPXTE,A,A,0.67,L,N",
      "hex": false,
      "ending": "CRLF",
      "checksum": {
        "algorithm": "NMEA",
        "skip_start": 0,
        "skip_end": 2,
        "input": "bytes",
        "output": "hex",
        "byte_order": "big",
        "note": "talker GP"
      },
      "delay_ms": 3600000,
      "enabled": true
    },
    {
      "name": "自定义",
      "data": "\\x02AB\\x03",
      "hex": false,
      "ending": "",
      "checksum": {
        "algorithm": "CUSTOM-CRC",
        "width": 16,
        "poly": "0x8005",
        "init": "0xFFFF",
        "refin": true,
        "refout": true,
        "xorout": "0x0000",
        "skip_start": 1,
        "skip_end": 1,
        "input": "bytes",
        "output": "bytes",
        "byte_order": "little"
      },
      "delay_ms": 0,
      "enabled": true
    }
  ],
  "version": 2,
  "panel": "serial"
}
)";

std::string Gbk(const char *utf8) { return codec::Utf8ToCp936(utf8).bytes; }

TEST(CommandListFileTest, ReadsRowsAsTheWindowHoldsThem)
{
    const ListFileResult read = commands::ParseCommandList(kFile, "list.json");
    ASSERT_TRUE(read.ok) << read.error;
    const std::vector<CommandRow> &rows = read.document.rows;
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].name, Gbk("读保持寄存器"));
    EXPECT_TRUE(rows[0].format.hex);
    EXPECT_EQ(rows[0].delayMs, 100);
    EXPECT_EQ(commands::PrepareRow(rows[0]).bytes, std::string("\x01\x03\x00\x00\x00\x02\xC4\x0B", 8));
    EXPECT_EQ(rows[0].extraJson, R"({"expect":{"pattern":"01 03 04","timeout_ms":500}})");
    EXPECT_FALSE(rows[1].enabled);
    EXPECT_EQ(rows[1].format.ending, LineEnding::CrLf);
    EXPECT_FALSE(rows[1].format.checksum);
    EXPECT_EQ(commands::PrepareRow(rows[2]).bytes, "$GPXTE,A,A,0.67,L,N*6F\r\n");
    EXPECT_EQ(rows[2].checksumExtraJson, R"({"note":"talker GP"})");
    ASSERT_TRUE(rows[3].format.checksum);
    EXPECT_TRUE(rows[3].format.checksum->algorithm.IsCustom());
    EXPECT_EQ(commands::PrepareRow(rows[3]).bytes, "\x02"
                                                   "AB\xB1\xD1\x03"); // CRC-16/MODBUS of "AB" is D1B1
    EXPECT_EQ(read.document.extraJson, R"({"version":2,"panel":"serial"})");
}

TEST(CommandListFileTest, WritesBackWhatItReadUnknownKeysIncluded)
{
    const ListFileResult read = commands::ParseCommandList(kFile, "list.json");
    ASSERT_TRUE(read.ok) << read.error;
    EXPECT_EQ(commands::FormatCommandList(read.document), kFile);
}

TEST(CommandListFileTest, AbsentKeysTakeTheirDefaultsAndAChecksumNameTakesItsUsualPlace)
{
    const ListFileResult read = commands::ParseCommandList(
        R"({"commands": [{"data": "AT"}, {"name": "x", "checksum": "ccitt-false"}, {"checksum": null}]})", "f");
    ASSERT_TRUE(read.ok) << read.error;
    const CommandRow &plain = read.document.rows[0];
    EXPECT_EQ(plain, [] {
        CommandRow row;
        row.data = "AT";
        return row;
    }());
    const codec::ChecksumSpec &ccitt = *read.document.rows[1].format.checksum;
    EXPECT_EQ(ccitt.algorithm.Name(), "CRC-16/IBM-3740");
    EXPECT_EQ(ccitt.order, codec::ByteOrder::BigEndian);
    EXPECT_FALSE(read.document.rows[2].format.checksum);
}

TEST(CommandListFileTest, BytesThatAreNoCharacterGoOutTheSameAfterARoundTrip)
{
    CommandListDocument document;
    CommandRow row;
    row.name = Gbk("中文") + "\xFF";
    row.data = "A\xFF\\r" + Gbk("中");
    document.rows.push_back(row);
    const ListFileResult read = commands::ParseCommandList(commands::FormatCommandList(document), "f");
    ASSERT_TRUE(read.ok) << read.error;
    EXPECT_EQ(read.document.rows[0].name, Gbk("中文") + "?");
    EXPECT_EQ(read.document.rows[0].data, "A\\xFF\\r" + Gbk("中"));
    EXPECT_EQ(commands::PrepareRow(read.document.rows[0]).bytes, commands::PrepareRow(row).bytes);
}

TEST(CommandListFileTest, TheExampleInTheDocsSendsWhatTheySay)
{
    std::string page;
    {
        FILE *file = std::fopen(DC_SOURCE_DIR "/docs/command-lists.md", "rb");
        ASSERT_NE(file, nullptr);
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
            page.append(buffer, n);
        std::fclose(file);
    }
    const std::size_t start = page.find("```json\n");
    ASSERT_NE(start, std::string::npos);
    const std::size_t end = page.find("```", start + 8);
    const std::string example = page.substr(start + 8, end - start - 8);
    const ListFileResult read = commands::ParseCommandList(example, "example");
    ASSERT_TRUE(read.ok) << read.error;
    std::vector<std::string> sent;
    for (const CommandRow &row : read.document.rows)
        sent.push_back(commands::PrepareRow(row).bytes);
    EXPECT_EQ(sent, (std::vector<std::string>{std::string("\x01\x03\x00\x00\x00\x02\xC4\x0B", 8), "AT+CSQ\r\n",
                                              "$GPXTE,A,A,0.67,L,N*6F\r\n", ":010300000002FA\r\n"}));
    EXPECT_EQ(commands::FormatCommandList(read.document), example) << "the example is as the program writes it";
}

struct BadFile {
    const char *what;
    std::string text;
    std::string error;
};

void PrintTo(const BadFile &c, std::ostream *os) { *os << c.what; }

class BadFileTest : public testing::TestWithParam<BadFile> {};

std::string Rows(const std::string &bad)
{
    return R"({"commands": [{"name": "复位", "data": "AT"}, {"name": "登录", "data": "x"}, )" + bad + "]}";
}

TEST_P(BadFileTest, GivesOneMessageNamingFileRowAndFault)
{
    const ListFileResult read = commands::ParseCommandList(GetParam().text, "/home/op/list.json");
    EXPECT_FALSE(read.ok);
    EXPECT_EQ(read.error, GetParam().error) << GetParam().what;
    EXPECT_TRUE(read.document.rows.empty());
}

const std::string kIn = "命令列表文件“/home/op/list.json”";
const std::string kRow3 = kIn + "第 3 行（“测试”）：";

INSTANTIATE_TEST_SUITE_P(
    Files, BadFileTest,
    testing::Values(
        BadFile{"not JSON", "{\"commands\": [\n  {\"name\": }]}", kIn + "不是有效的 JSON：第 2 行第 12 列有误"},
        BadFile{"empty", "", kIn + "不是有效的 JSON：第 1 行第 1 列有误"},
        BadFile{"not an object", "[]", kIn + "应是一个含 commands 数组的对象"},
        BadFile{"no commands", R"({"rows": []})", kIn + "缺少 commands 数组"},
        BadFile{"commands not an array", R"({"commands": {}})", kIn + "缺少 commands 数组"},
        BadFile{"a row that is no object", Rows("7"), kIn + "第 3 行：应是一个对象"},
        BadFile{"a name that is no text", Rows(R"({"name": 5})"), kIn + "第 3 行：名称应是文本"},
        BadFile{"data that is no text", Rows(R"({"name": "测试", "data": ["01"]})"), kRow3 + "数据应是文本"},
        BadFile{"a character the code page lacks", Rows(R"({"name": "测试", "data": "ok 😀"})"),
                kRow3 + "数据中有代码页 936 没有的字符“😀”"},
        BadFile{"hex that is no flag", Rows(R"({"name": "测试", "hex": "yes"})"), kRow3 + "hex 应是 true 或 false"},
        BadFile{"an unknown ending", Rows(R"({"name": "测试", "ending": "crlf"})"),
                kRow3 + "结尾应是 \"\"、\"CR\"、\"LF\" 或 \"CRLF\""},
        BadFile{"an unknown checksum", Rows(R"({"name": "测试", "checksum": "CRC-16/FOO"})"),
                kRow3 + "校验算法“CRC-16/FOO”未知"},
        BadFile{"a checksum that is a number", Rows(R"({"name": "测试", "checksum": 5})"),
                kRow3 + "校验应是算法名，或含 algorithm 的对象"},
        BadFile{"a checksum object without its algorithm", Rows(R"({"name": "测试", "checksum": {"skip_end": 2}})"),
                kRow3 + "校验对象缺少 algorithm（算法名）"},
        BadFile{"a skip out of range",
                Rows(R"({"name": "测试", "checksum": {"algorithm": "LRC", "skip_start": 70000}})"),
                kRow3 + "校验的 skip_start 应是 0 到 65535 之间的整数"},
        BadFile{"a negative skip", Rows(R"({"name": "测试", "checksum": {"algorithm": "LRC", "skip_end": -1}})"),
                kRow3 + "校验的 skip_end 应是 0 到 65535 之间的整数"},
        BadFile{"an unknown input", Rows(R"({"name": "测试", "checksum": {"algorithm": "LRC", "input": "ascii"}})"),
                kRow3 + "校验的 input 应是 \"bytes\" 或 \"hex\""},
        BadFile{"an unknown byte order",
                Rows(R"({"name": "测试", "checksum": {"algorithm": "LRC", "byte_order": "middle"}})"),
                kRow3 + "校验的 byte_order 应是 \"big\" 或 \"little\""},
        BadFile{"a custom CRC of width 12",
                Rows(R"({"name": "测试", "checksum": {"algorithm": "CUSTOM-CRC", "width": 12, "poly": 5}})"),
                kRow3 + "自定义 CRC 的 width 应是 8、16 或 32"},
        BadFile{"a polynomial wider than the CRC",
                Rows(R"({"name": "测试", "checksum": {"algorithm": "CUSTOM-CRC", "width": 16, "poly": "0x18005"}})"),
                kRow3 + "自定义 CRC 的 poly 应是 16 位以内的数（数字或“0x…”文本）"},
        BadFile{
            "an initial value that is no number",
            Rows(R"({"name": "测试", "checksum": {"algorithm": "CUSTOM-CRC", "width": 8, "poly": 7, "init": "7"}})"),
            kRow3 + "自定义 CRC 的 init 应是 8 位以内的数（数字或“0x…”文本）"},
        BadFile{"a reflection that is no flag",
                Rows(R"({"name": "测试", "checksum": {"algorithm": "CUSTOM-CRC", "width": 8, "poly": 7, "refin": 1}})"),
                kRow3 + "自定义 CRC 的 refin 应是 true 或 false"},
        BadFile{"a delay over an hour", Rows(R"({"name": "测试", "delay_ms": 3600001})"),
                kRow3 + "delay_ms 应是 0 到 3600000 之间的整数（毫秒）"},
        BadFile{"a delay that is no whole number", Rows(R"({"name": "测试", "delay_ms": 1.5})"),
                kRow3 + "delay_ms 应是 0 到 3600000 之间的整数（毫秒）"},
        BadFile{"enabled that is no flag", Rows(R"({"name": "测试", "enabled": "true"})"),
                kRow3 + "enabled 应是 true 或 false"},
        BadFile{"nesting deeper than any list", Rows(std::string(100, '[') + std::string(100, ']')),
                kIn + "嵌套超过 64 层，不是命令列表"},
        BadFile{"a number no double holds", Rows(R"({"name": "测试", "note": 1e400})"), kIn + "中有超出范围的数"}));

class CommandListLoadTest : public testing::Test {
protected:
    CommandListLoadTest()
    {
        CommandListDocument document;
        CommandRow row;
        row.name = "kept";
        document.rows.push_back(row);
        list = std::make_unique<CommandList>(document);
        list->SetListener([this](const commands::ListChange &) { ++told; });
    }
    void Write(const std::string &name, const std::string &text)
    {
        const int fd = open(folder.Path(name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
        close(fd);
    }
    void ExpectUnchanged()
    {
        ASSERT_EQ(list->Size(), 1u);
        EXPECT_EQ(list->At(0).name, "kept");
        EXPECT_FALSE(list->CanUndo());
        EXPECT_EQ(told, 0);
    }
    commandstest::TemporaryFolder folder;
    std::unique_ptr<CommandList> list;
    int told = 0;
};

TEST_F(CommandListLoadTest, ABadFileChangesNothingOfTheList)
{
    Write("bad.json", Rows(R"({"name": "测试", "delay_ms": -5})"));
    std::string error;
    EXPECT_FALSE(list->Load(folder.Path("bad.json"), error));
    EXPECT_EQ(error, "命令列表文件“" + folder.Path("bad.json") +
                         "”第 3 行（“测试”）：delay_ms 应是 0 到 3600000 之间的整数（毫秒）");
    ExpectUnchanged();
}

TEST_F(CommandListLoadTest, AFileThatCannotBeReadChangesNothing)
{
    std::string error;
    EXPECT_FALSE(list->Load(folder.Path("none.json"), error));
    EXPECT_EQ(error, "无法读取命令列表文件“" + folder.Path("none.json") + "”：文件不存在");
    ExpectUnchanged();

    ASSERT_EQ(mkdir(folder.Path("folder.json").c_str(), 0755), 0);
    EXPECT_FALSE(list->Load(folder.Path("folder.json"), error));
    EXPECT_EQ(error, "无法读取命令列表文件“" + folder.Path("folder.json") + "”：这是一个文件夹");
    rmdir(folder.Path("folder.json").c_str());
    ExpectUnchanged();
}

TEST_F(CommandListLoadTest, ALoadedListIsOneUndoableChange)
{
    Write("list.json", kFile);
    std::string error;
    ASSERT_TRUE(list->Load(folder.Path("list.json"), error)) << error;
    EXPECT_EQ(list->Size(), 4u);
    EXPECT_EQ(told, 1);
    ASSERT_TRUE(list->Undo());
    EXPECT_EQ(list->At(0).name, "kept");
}

TEST_F(CommandListLoadTest, SavesWholeOrNotAtAll)
{
    Write("list.json", kFile);
    std::string error;
    ASSERT_TRUE(list->Load(folder.Path("list.json"), error)) << error;
    ASSERT_TRUE(list->Edit(1, list->At(0)));
    ASSERT_TRUE(list->Save(folder.Path("list.json"), error)) << error;
    const ListFileResult read = commands::ReadCommandList(folder.Path("list.json"));
    ASSERT_TRUE(read.ok) << read.error;
    EXPECT_EQ(read.document, list->Document());
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"list.json"}) << "no temporary file is left";

    EXPECT_FALSE(list->Save(folder.Path("missing/list.json"), error));
    EXPECT_EQ(error, "无法写入命令列表文件“" + folder.Path("missing/list.json") + "”：文件不存在");
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"list.json"});
}

} // namespace
