#include "compat/serialport/com_name.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <vector>

namespace {

std::vector<std::string> Entries(const std::string &dir)
{
    std::vector<std::string> names;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d))
            if (e->d_name[0] != '.')
                names.emplace_back(e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

bool Exists(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

bool IsOnBoardPort(const std::string &path)
{
    char real[PATH_MAX];
    if (!realpath(path.c_str(), real))
        return false;
    std::string r(real);
    return r.rfind("/dev/ttyS", 0) == 0;
}

// The USB serial devices in the order the default rule counts them.
std::vector<std::string> UsbSerialDevices(const ComNameMap &map)
{
    std::vector<std::string> found;
    for (const std::string &name : Entries(map.byIdDir)) {
        std::string path = map.byIdDir + "/" + name;
        if (!IsOnBoardPort(path))
            found.push_back(path);
    }
    if (!found.empty())
        return found;
    for (const char *prefix : {"ttyUSB", "ttyACM"})
        for (unsigned i = 0; i < 64; ++i) {
            std::string path = map.devDir + "/" + prefix + std::to_string(i);
            if (Exists(path))
                found.push_back(path);
        }
    return found;
}

} // namespace

ComNameMap CurrentComNameMap(const std::string &programFolder)
{
    ComNameMap map;
    const char *xdg = std::getenv("XDG_CONFIG_HOME");
    std::string config;
    if (xdg && xdg[0] == '/')
        config = xdg;
    else if (const char *home = std::getenv("HOME"))
        config = std::string(home) + "/.config";
    map.portsDir = config.empty() || programFolder.empty() ? std::string() : config + "/" + programFolder + "/ports";
    return map;
}

unsigned ComPortNumber(const std::string &name)
{
    std::string n = name;
    if (n.rfind("\\\\.\\", 0) == 0)
        n = n.substr(4);
    if (n.size() < 4 || n.size() > 6)
        return 0;
    for (int i = 0; i < 3; ++i)
        if (std::toupper(static_cast<unsigned char>(n[i])) != "COM"[i])
            return 0;
    unsigned number = 0;
    for (size_t i = 3; i < n.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(n[i])))
            return 0;
        number = number * 10 + (n[i] - '0');
    }
    return n[3] == '0' ? 0 : number;
}

std::string ResolvePortName(const std::string &name, const ComNameMap &map)
{
    const unsigned number = ComPortNumber(name);
    if (number == 0)
        return name;
    if (!map.portsDir.empty()) {
        std::string link = map.portsDir + "/COM" + std::to_string(number);
        struct stat st;
        if (lstat(link.c_str(), &st) == 0)
            return link; // opening follows the link, even a dangling one (and fails then)
    }
    std::vector<std::string> devices = UsbSerialDevices(map);
    return number <= devices.size() ? devices[number - 1] : std::string();
}

std::string DevicePath(const std::string &path)
{
    char real[PATH_MAX];
    return realpath(path.c_str(), real) ? std::string(real) : path;
}
