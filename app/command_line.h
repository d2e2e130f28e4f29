// The program's command line:
//   dualconsole [--port COMn] [--baud N] [--open] [--connect HOST:PORT | --server] [--log-dir DIR]
// Presets for the window's own fields, read before the window is made, so
// that a bad value ends the program (exit code 2) before anything shows.
// Qt's own options (-platform, -display, -style, ...) are left for Qt.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

struct CommandLine {
    std::optional<std::string> port; // "COM1".."COM9", as the port list names them
    std::optional<int> baud;         // one of the rate list's entries
    bool open = false;               // press the open button
    struct Endpoint {
        std::string host;
        int port = 0; // 1..65535
    };
    std::optional<Endpoint> connect;   // mode "TCP Client", host and port set, connect pressed
    bool server = false;               // mode "TCP Server", start pressed
    std::optional<std::string> logDir; // an existing folder the program may write
};

struct CommandLineResult {
    enum Action { Run, ShowHelp, Fail };
    Action action = Run;
    CommandLine options;
    std::string error; // for Fail: one line, without the program's name
    // Everything to hand on to Qt, the program's name first.
    std::vector<std::string> qtArguments;
};

// The exit code of a command line that fails.
constexpr int kCommandLineErrorExit = 2;

// The rates and ports the window's lists offer.
const std::vector<int> &BaudRateChoices();

// args[0] is the program's name.  A folder given with --log-dir is checked
// here: it must exist and be writable by this process.
CommandLineResult ParseCommandLine(const std::vector<std::string> &args);

// The text of --help.
std::string CommandLineUsage();

// What main does first: --help goes to out (exit code 0), a bad value's
// reason to err (exit code 2).  Returns the exit code when the program is to
// end now; nothing when it goes on, with *result filled in.
std::optional<int> HandleCommandLine(const std::vector<std::string> &args, std::ostream &out, std::ostream &err,
                                     CommandLineResult *result);
