#include "line/core/device_probe.h"

#include <dirent.h>

#include <algorithm>
#include <climits>
#include <cstdlib>

std::string SystemDeviceProbe::RealPath(const std::string &path) const
{
    char real[PATH_MAX];
    return realpath(path.c_str(), real) ? std::string(real) : std::string();
}

std::vector<std::string> SystemDeviceProbe::List(const std::string &dir) const
{
    std::vector<std::string> names;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d)) {
            const std::string name = e->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
        }
        closedir(d);
    }
    return names;
}

std::string StableDeviceName(const std::string &opened, const std::string &byIdDir, const DeviceProbe &probe)
{
    const std::string device = probe.RealPath(opened);
    if (device.empty())
        return opened;
    std::vector<std::string> names = probe.List(byIdDir);
    std::sort(names.begin(), names.end());
    for (const std::string &name : names) {
        const std::string entry = byIdDir + "/" + name;
        if (entry == opened)
            return opened;
        if (probe.RealPath(entry) == device)
            return entry;
    }
    return opened;
}
