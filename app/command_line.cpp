#include "app/command_line.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <ostream>

#include "app/writable_folder.h"

namespace {

// Qt's own options, left for QApplication; true: it takes the next argument
// as its value (unless given as -name=value).
struct QtOption {
    const char *name;
    bool takesValue;
};
constexpr QtOption kQtOptions[] = {
    {"platform", true},        {"platformpluginpath", true},
    {"platformtheme", true},   {"plugin", true},
    {"qwindowgeometry", true}, {"qwindowicon", true},
    {"qwindowtitle", true},    {"reverse", false},
    {"session", true},         {"display", true},
    {"geometry", true},        {"style", true},
    {"stylesheet", true},      {"widgetcount", false},
    {"nograb", false},         {"dograb", false},
    {"sync", false},
};

const QtOption *FindQtOption(const std::string &name)
{
    for (const QtOption &option : kQtOptions)
        if (name == option.name)
            return &option;
    return nullptr;
}

bool AllDigits(const std::string &text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}

// A decimal number without sign or leading zeros' tricks, within max.
std::optional<long> Number(const std::string &text, long max)
{
    if (!AllDigits(text) || text.size() > 9)
        return std::nullopt;
    const long value = std::stol(text);
    if (value > max)
        return std::nullopt;
    return value;
}

std::optional<std::string> PortName(const std::string &value)
{
    if (value.size() != 4 || value[3] < '1' || value[3] > '9')
        return std::nullopt;
    std::string upper = value;
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
    if (upper.compare(0, 3, "COM") != 0)
        return std::nullopt;
    return upper;
}

bool HostCharacter(unsigned char c) { return std::isalnum(c) || c == '-' || c == '.' || c == '_'; }

std::string RateList()
{
    std::string list;
    for (int rate : BaudRateChoices())
        list += (list.empty() ? "" : ", ") + std::to_string(rate);
    return list;
}

// The rate list broken to fit an 80-column terminal under --baud's text.
std::string WrappedRateList()
{
    const std::string indent(23, ' ');
    std::string text;
    std::size_t column = 40; // where the list starts on --baud's line
    for (int rate : BaudRateChoices()) {
        std::string item = std::to_string(rate) + (rate == BaudRateChoices().back() ? "" : ",");
        if (column + 1 + item.size() > 79) {
            text += "\n" + indent;
            column = indent.size();
        } else if (!text.empty()) {
            text += ' ';
            ++column;
        }
        text += item;
        column += item.size();
    }
    return text;
}

class Parser {
public:
    explicit Parser(const std::vector<std::string> &args) : args_(args) {}

    CommandLineResult Parse()
    {
        result_.qtArguments.push_back(args_.empty() ? std::string("dualconsole") : args_[0]);
        for (index_ = 1; index_ < args_.size() && result_.action == CommandLineResult::Run; ++index_)
            Take(args_[index_]);
        if (result_.action == CommandLineResult::Run && result_.options.connect && result_.options.server)
            Fail("--connect and --server cannot be given together: the network panel is either a client or a "
                 "server");
        return result_;
    }

private:
    void Fail(const std::string &error)
    {
        if (result_.action != CommandLineResult::Run)
            return;
        result_.action = CommandLineResult::Fail;
        result_.error = error;
    }

    void Take(const std::string &arg)
    {
        if (arg.size() < 2 || arg[0] != '-') {
            Fail("unexpected argument '" + arg + "'");
            return;
        }
        const bool longForm = arg.compare(0, 2, "--") == 0;
        const std::string body = arg.substr(longForm ? 2 : 1);
        const std::size_t equals = body.find('=');
        const std::string name = body.substr(0, equals);
        std::optional<std::string> inlineValue;
        if (equals != std::string::npos)
            inlineValue = body.substr(equals + 1);

        if (const QtOption *qt = FindQtOption(name)) {
            result_.qtArguments.push_back(arg);
            if (qt->takesValue && !inlineValue && index_ + 1 < args_.size())
                result_.qtArguments.push_back(args_[++index_]);
            return;
        }
        if (!longForm && name != "h") {
            Fail("unknown option '" + arg + "'");
            return;
        }
        if (name == "help" || name == "h") {
            if (inlineValue)
                Fail("--help takes no value");
            else
                result_.action = CommandLineResult::ShowHelp;
            return;
        }
        if (name == "open" || name == "server") {
            if (inlineValue) {
                Fail("--" + name + " takes no value");
                return;
            }
            bool &flag = name == "open" ? result_.options.open : result_.options.server;
            if (flag)
                Fail("--" + name + " is given twice");
            flag = true;
            return;
        }
        if (name != "port" && name != "baud" && name != "connect" && name != "log-dir") {
            Fail("unknown option '" + arg + "'");
            return;
        }
        std::string value;
        if (inlineValue) {
            value = *inlineValue;
        } else if (index_ + 1 < args_.size() && args_[index_ + 1].compare(0, 2, "--") != 0) {
            value = args_[++index_];
        } else {
            Fail("--" + name + " needs a value");
            return;
        }
        TakeValue(name, value);
    }

    void TakeValue(const std::string &name, const std::string &value)
    {
        CommandLine &o = result_.options;
        const std::string shown = "--" + name + " '" + value + "'";
        if ((name == "port" && o.port) || (name == "baud" && o.baud) || (name == "connect" && o.connect) ||
            (name == "log-dir" && o.logDir)) {
            Fail("--" + name + " is given twice");
            return;
        }
        if (name == "port") {
            o.port = PortName(value);
            if (!o.port)
                Fail(shown + ": the port must be one of COM1 to COM9");
        } else if (name == "baud") {
            const auto rate = Number(value, 10000000);
            const auto &rates = BaudRateChoices();
            if (rate && std::find(rates.begin(), rates.end(), *rate) != rates.end())
                o.baud = static_cast<int>(*rate);
            else
                Fail(shown + ": the rate must be one of " + RateList());
        } else if (name == "connect") {
            TakeEndpoint(shown, value);
        } else {
            const std::string why = WhyFolderNotWritable(value);
            if (why.empty())
                o.logDir = value;
            else
                Fail(shown + ": cannot write log files there: " + why);
        }
    }

    void TakeEndpoint(const std::string &shown, const std::string &value)
    {
        const std::size_t colon = value.rfind(':');
        if (colon == std::string::npos) {
            Fail(shown + ": expected HOST:PORT, e.g. 192.168.1.100:8234");
            return;
        }
        const std::string host = value.substr(0, colon);
        const std::string port = value.substr(colon + 1);
        if (host.empty() || host.size() > 253 || !std::all_of(host.begin(), host.end(), HostCharacter)) {
            Fail(shown + ": the host must be an IPv4 address or a host name");
            return;
        }
        const auto number = Number(port, 65535);
        if (!number || *number == 0) {
            Fail(shown + ": the port must be a number from 1 to 65535");
            return;
        }
        result_.options.connect = CommandLine::Endpoint{host, static_cast<int>(*number)};
    }

    const std::vector<std::string> &args_;
    std::size_t index_ = 1;
    CommandLineResult result_;
};

} // namespace

const std::vector<int> &BaudRateChoices()
{
    static const std::vector<int> rates = {300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 43000, 56000, 57600, 115200};
    return rates;
}

CommandLineResult ParseCommandLine(const std::vector<std::string> &args) { return Parser(args).Parse(); }

std::string CommandLineUsage()
{
    return "Usage: dualconsole [--port COMn] [--baud N] [--open]\n"
           "                   [--connect HOST:PORT | --server] [--log-dir DIR]\n"
           "\n"
           "Opens the Dual Console window.  The options preset the window's own fields and\n"
           "press its buttons once the window shows, as if the operator had done so.\n"
           "\n"
           "  --port COMn          pick the serial port COMn, COM1 to COM9\n"
           "  --baud N             pick the rate N: " +
           WrappedRateList() +
           "\n"
           "  --open               press the serial panel's open button (\"打开串口\")\n"
           "  --connect HOST:PORT  network mode \"TCP Client\": fill in HOST (an IPv4 address\n"
           "                       or a host name) and PORT (1 to 65535), press connect\n"
           "  --server             network mode \"TCP Server\": press start (port 8234)\n"
           "  --log-dir DIR        log every panel from its first received byte, one file\n"
           "                       per port or connection session, named\n"
           "                       <COM name or host_port>-<YYYYMMDD-HHMMSS>.log; DIR must\n"
           "                       exist and be writable\n"
           "  -h, --help           print this help and exit\n"
           "\n"
           "Qt's own options (-platform, -display, -style, ...) are passed on to Qt.\n"
           "Exit status: 0 once the window is closed or after --help; 2 when an option or\n"
           "its value is not valid, with the reason on standard error and no window.\n";
}

std::optional<int> HandleCommandLine(const std::vector<std::string> &args, std::ostream &out, std::ostream &err,
                                     CommandLineResult *result)
{
    *result = ParseCommandLine(args);
    switch (result->action) {
    case CommandLineResult::ShowHelp:
        out << CommandLineUsage() << std::flush;
        return 0;
    case CommandLineResult::Fail:
        err << "dualconsole: " << result->error << "\nTry 'dualconsole --help' for more information.\n" << std::flush;
        return kCommandLineErrorExit;
    case CommandLineResult::Run:
        break;
    }
    return std::nullopt;
}
