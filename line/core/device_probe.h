// The file system as the reopen watcher sees it: where a name leads (nowhere
// when the device is not there), what a folder holds.  SystemDeviceProbe asks the system;
// tests give a probe of their own.
#pragma once

#include <string>
#include <vector>

class DeviceProbe {
public:
    virtual ~DeviceProbe() = default;
    // The path with every link followed; "" when it leads nowhere.
    virtual std::string RealPath(const std::string &path) const = 0;
    // The names in folder dir, without "." and "..", in no order; none when
    // it cannot be read.
    virtual std::vector<std::string> List(const std::string &dir) const = 0;
};

class SystemDeviceProbe : public DeviceProbe {
public:
    std::string RealPath(const std::string &path) const override;
    std::vector<std::string> List(const std::string &dir) const override;
};

// Where udev names serial adapters by their make and serial number.
inline constexpr const char *kSerialByIdDir = "/dev/serial/by-id";

// The name under which the device that `opened` leads to comes back: the
// entry of byIdDir (/dev/serial/by-id) that leads to the same device, where
// one does (the first by name); otherwise opened itself (a COM link, a
// pseudo-terminal's link), which the device's return makes lead somewhere
// again.  Works on a device that is there now.
std::string StableDeviceName(const std::string &opened, const std::string &byIdDir, const DeviceProbe &probe);
