// The command line: presets for the window's fields, --help, and every bad
// value refused with its reason and exit code 2 before any window.
#include "app/command_line.h"
#include "app/writable_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<std::string> Args(std::initializer_list<std::string> rest)
{
    std::vector<std::string> args = {"dualconsole"};
    args.insert(args.end(), rest);
    return args;
}

class TempFolder {
public:
    TempFolder()
    {
        char name[] = "/tmp/dc-command-line.XXXXXX";
        path = mkdtemp(name);
    }
    ~TempFolder() { std::system(("rm -rf '" + path + "'").c_str()); }
    std::string path;
};

TEST(CommandLineTest, NoArgumentsRunWithNothingPreset)
{
    const CommandLineResult r = ParseCommandLine(Args({}));
    EXPECT_EQ(r.action, CommandLineResult::Run);
    EXPECT_FALSE(r.options.port);
    EXPECT_FALSE(r.options.baud);
    EXPECT_FALSE(r.options.open);
    EXPECT_FALSE(r.options.connect);
    EXPECT_FALSE(r.options.server);
    EXPECT_FALSE(r.options.logDir);
    EXPECT_EQ(r.qtArguments, Args({}));
}

TEST(CommandLineTest, EveryPresetInBothSpellings)
{
    TempFolder logs;
    for (const auto &args :
         {Args({"--port", "COM4", "--baud", "115200", "--open", "--connect", "10.0.0.7:8234", "--log-dir", logs.path}),
          Args({"--port=com4", "--baud=115200", "--open", "--connect=10.0.0.7:8234", "--log-dir=" + logs.path})}) {
        const CommandLineResult r = ParseCommandLine(args);
        ASSERT_EQ(r.action, CommandLineResult::Run) << r.error;
        EXPECT_EQ(r.options.port, "COM4");
        EXPECT_EQ(r.options.baud, 115200);
        EXPECT_TRUE(r.options.open);
        ASSERT_TRUE(r.options.connect);
        EXPECT_EQ(r.options.connect->host, "10.0.0.7");
        EXPECT_EQ(r.options.connect->port, 8234);
        EXPECT_EQ(r.options.logDir, logs.path);
        EXPECT_FALSE(r.options.server);
    }
    const CommandLineResult server = ParseCommandLine(Args({"--server"}));
    EXPECT_TRUE(server.options.server);
    const CommandLineResult named = ParseCommandLine(Args({"--connect", "device-7.lab_net:1"}));
    ASSERT_TRUE(named.options.connect);
    EXPECT_EQ(named.options.connect->host, "device-7.lab_net");
    EXPECT_EQ(named.options.connect->port, 1);
}

TEST(CommandLineTest, EveryRateOfTheListIsTaken)
{
    for (int rate : BaudRateChoices())
        EXPECT_EQ(ParseCommandLine(Args({"--baud", std::to_string(rate)})).options.baud, rate);
    EXPECT_EQ(BaudRateChoices().size(), 12u);
}

TEST(CommandLineTest, QtsOwnOptionsArePassedOnToQt)
{
    const CommandLineResult r =
        ParseCommandLine(Args({"-platform", "offscreen", "--open", "-style=fusion", "-reverse", "--display", ":7"}));
    ASSERT_EQ(r.action, CommandLineResult::Run) << r.error;
    EXPECT_TRUE(r.options.open);
    EXPECT_EQ(r.qtArguments, Args({"-platform", "offscreen", "-style=fusion", "-reverse", "--display", ":7"}));
}

TEST(CommandLineTest, HelpWinsWhereverItStands)
{
    for (const auto &args : {Args({"--help"}), Args({"-h"}), Args({"--port", "COM1", "--help", "--bogus"})})
        EXPECT_EQ(ParseCommandLine(args).action, CommandLineResult::ShowHelp);
}

struct Bad {
    const char *name;
    std::vector<std::string> args;
    std::string error;
};

void PrintTo(const Bad &c, std::ostream *os) { *os << c.name; }

class BadCommandLine : public testing::TestWithParam<Bad> {};

TEST_P(BadCommandLine, IsRefusedWithItsReasonAndExitCodeTwo)
{
    const Bad &c = GetParam();
    CommandLineResult r;
    std::ostringstream out, err;
    const auto exit = HandleCommandLine(c.args, out, err, &r);
    EXPECT_EQ(exit, kCommandLineErrorExit);
    EXPECT_EQ(r.action, CommandLineResult::Fail);
    EXPECT_EQ(r.error, c.error);
    EXPECT_EQ(err.str(), "dualconsole: " + c.error + "\nTry 'dualconsole --help' for more information.\n");
    EXPECT_EQ(out.str(), "");
}

const char *const kRates = "300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 43000, 56000, 57600, 115200";

INSTANTIATE_TEST_SUITE_P(
    Table, BadCommandLine,
    testing::Values(
        Bad{"UnknownOption", Args({"--bogus"}), "unknown option '--bogus'"},
        Bad{"UnknownShortOption", Args({"-x"}), "unknown option '-x'"},
        Bad{"StrayArgument", Args({"COM4"}), "unexpected argument 'COM4'"},
        Bad{"PortOutsideTheList", Args({"--port", "COM10"}), "--port 'COM10': the port must be one of COM1 to COM9"},
        Bad{"PortZero", Args({"--port", "COM0"}), "--port 'COM0': the port must be one of COM1 to COM9"},
        Bad{"PortADevice", Args({"--port", "/dev/ttyS0"}), "--port '/dev/ttyS0': the port must be one of COM1 to COM9"},
        Bad{"PortMissing", Args({"--port"}), "--port needs a value"},
        Bad{"PortFollowedByAnOption", Args({"--port", "--open"}), "--port needs a value"},
        Bad{"PortTwice", Args({"--port", "COM1", "--port", "COM2"}), "--port is given twice"},
        Bad{"RateNotInTheList", Args({"--baud", "14400"}),
            std::string("--baud '14400': the rate must be one of ") + kRates},
        Bad{"RateNotANumber", Args({"--baud", "fast"}),
            std::string("--baud 'fast': the rate must be one of ") + kRates},
        Bad{"RateSigned", Args({"--baud", "+9600"}), std::string("--baud '+9600': the rate must be one of ") + kRates},
        Bad{"RateHuge", Args({"--baud", "99999999999999999999"}),
            std::string("--baud '99999999999999999999': the rate must be one of ") + kRates},
        Bad{"FlagWithValue", Args({"--open=yes"}), "--open takes no value"},
        Bad{"OpenTwice", Args({"--open", "--open"}), "--open is given twice"},
        Bad{"ConnectWithoutPort", Args({"--connect", "10.0.0.7"}),
            "--connect '10.0.0.7': expected HOST:PORT, e.g. 192.168.1.100:8234"},
        Bad{"ConnectEmptyHost", Args({"--connect", ":8234"}),
            "--connect ':8234': the host must be an IPv4 address or a host name"},
        Bad{"ConnectIpv6", Args({"--connect", "::1:8234"}),
            "--connect '::1:8234': the host must be an IPv4 address or a host name"},
        Bad{"ConnectHostWithBlank", Args({"--connect", "my host:80"}),
            "--connect 'my host:80': the host must be an IPv4 address or a host name"},
        Bad{"ConnectPortZero", Args({"--connect", "h:0"}),
            "--connect 'h:0': the port must be a number from 1 to 65535"},
        Bad{"ConnectPortTooBig", Args({"--connect", "h:65536"}),
            "--connect 'h:65536': the port must be a number from 1 to 65535"},
        Bad{"ConnectPortEmpty", Args({"--connect", "h:"}), "--connect 'h:': the port must be a number from 1 to 65535"},
        Bad{"ConnectAndServer", Args({"--server", "--connect", "h:1"}),
            "--connect and --server cannot be given together: the network panel is either a client or a server"},
        Bad{"LogDirMissing", Args({"--log-dir", "/nonexistent/dc-logs"}),
            "--log-dir '/nonexistent/dc-logs': cannot write log files there: No such file or directory"},
        Bad{"LogDirAFile", Args({"--log-dir", "/proc/self/status"}),
            "--log-dir '/proc/self/status': cannot write log files there: Not a directory"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(CommandLineTest, HelpPrintsTheUsageAndExitsZero)
{
    CommandLineResult r;
    std::ostringstream out, err;
    EXPECT_EQ(HandleCommandLine(Args({"--help"}), out, err, &r), 0);
    EXPECT_EQ(out.str(), CommandLineUsage());
    EXPECT_EQ(err.str(), "");
    for (const char *topic : {"--port COMn", "--baud N", "--open", "--connect HOST:PORT", "--server", "--log-dir DIR",
                              "<COM name or host_port>-<YYYYMMDD-HHMMSS>.log", "115200", "Exit status"})
        EXPECT_NE(out.str().find(topic), std::string::npos) << topic;
}

TEST(CommandLineTest, AGoodCommandLineGoesOnQuietly)
{
    CommandLineResult r;
    std::ostringstream out, err;
    EXPECT_EQ(HandleCommandLine(Args({"--server"}), out, err, &r), std::nullopt);
    EXPECT_TRUE(r.options.server);
    EXPECT_EQ(out.str() + err.str(), "");
}

TEST(CommandLineTest, AFolderNoFileCanBeMadeInIsRefused)
{
    // /proc takes no new files, whoever asks: access() may allow it (to
    // root), the probe file tells.
    const CommandLineResult r = ParseCommandLine(Args({"--log-dir", "/proc"}));
    EXPECT_EQ(r.action, CommandLineResult::Fail);
    const std::string prefix = "--log-dir '/proc': cannot write log files there: ";
    EXPECT_EQ(r.error.compare(0, prefix.size(), prefix), 0) << r.error;
    EXPECT_GT(r.error.size(), prefix.size());
}

TEST(WritableFolderTest, AFolderThatTakesFilesAndOnesThatDoNot)
{
    TempFolder folder;
    EXPECT_EQ(WhyFolderNotWritable(folder.path), "");
    // The probe leaves nothing behind.
    EXPECT_EQ(rmdir(folder.path.c_str()), 0);
    ASSERT_EQ(mkdir(folder.path.c_str(), 0700), 0);
    EXPECT_EQ(WhyFolderNotWritable(""), "No such file or directory");
    EXPECT_EQ(WhyFolderNotWritable(folder.path + "/none"), "No such file or directory");
}

} // namespace
