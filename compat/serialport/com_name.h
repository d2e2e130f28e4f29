// Where a Windows port name ("COM3") lives on this machine.
//
// A symbolic link <config>/<program>/ports/COMn names the device for COMn
// (config = $XDG_CONFIG_HOME, or ~/.config; program: the program's own
// folder there).  Without a link COMn is the n-th
// USB serial adapter: the n-th entry, by name, of /dev/serial/by-id, or where
// udev made no such links the n-th of /dev/ttyUSB0.., then /dev/ttyACM0...
// The on-board /dev/ttyS* ports are never chosen by the default rule.
#pragma once

#include <string>

struct ComNameMap {
    std::string portsDir; // holds the COMn links
    std::string byIdDir = "/dev/serial/by-id";
    std::string devDir = "/dev";
};

// The map of the running user, from XDG_CONFIG_HOME / HOME and the program's
// folder in the configuration.
ComNameMap CurrentComNameMap(const std::string &programFolder);

// 3 for "COM3", "com3" or "\\.\COM3"; 0 for anything else.
unsigned ComPortNumber(const std::string &name);

// The path to open for name.  Names that are not COMn come back unchanged;
// a COMn with no device gives an empty string.
std::string ResolvePortName(const std::string &name, const ComNameMap &map);

// The device behind path with every link followed (/dev/pts/3 for a COM
// link), or path itself when it leads nowhere.
std::string DevicePath(const std::string &path);
