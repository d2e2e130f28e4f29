// Who holds a serial device, for telling the operator why it will not open.
// Most serial programs flock the device (/proc/locks names them); older ones
// leave a UUCP lock file (/run/lock/LCK..ttyUSB0 holding their process id);
// others only keep the device open, which /proc/<pid>/fd shows.
#pragma once

#include <string>
#include <vector>

struct PortHolder {
    long pid = 0;     // 0: not known
    std::string name; // the process's command name (/proc/<pid>/comm)
};

// Where UUCP lock files live on Debian.
const std::vector<std::string> &DefaultLockDirs();

// The live process a lock file in lockDirs names for the device at path
// (links followed), other than this one; pid 0 when there is none.
PortHolder LockFileHolder(const std::string &path, const std::vector<std::string> &lockDirs);

// The process holding the device's flock (/proc/locks), otherwise the one a
// lock file names, otherwise one that has the device open (this one
// included); pid 0 when none is found.
PortHolder FindPortHolder(const std::string &path, const std::vector<std::string> &lockDirs = DefaultLockDirs());
