#include "compat/serialport/port_holder.h"

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

std::string RealPath(const std::string &path)
{
    char real[PATH_MAX];
    return realpath(path.c_str(), real) ? std::string(real) : std::string();
}

std::string CommandName(long pid)
{
    std::string name;
    const std::string file = "/proc/" + std::to_string(pid) + "/comm";
    if (FILE *f = std::fopen(file.c_str(), "r")) {
        char buffer[64] = {};
        if (std::fgets(buffer, sizeof buffer, f))
            name = buffer;
        std::fclose(f);
    }
    while (!name.empty() && (name.back() == '\n' || name.back() == '\r'))
        name.pop_back();
    return name;
}

bool IsAlive(long pid) { return kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM; }

bool IsNumber(const char *text)
{
    if (!*text)
        return false;
    for (; *text; ++text)
        if (!std::isdigit(static_cast<unsigned char>(*text)))
            return false;
    return true;
}

// The process holding an flock on device, from /proc/locks, whose lines read
// "1: FLOCK  ADVISORY  WRITE 1234 00:18:5 0 EOF" (pid, then the file as
// major:minor:inode of its file system in hexadecimal, inode in decimal).
long FlockedBy(const std::string &device)
{
    struct stat st;
    if (stat(device.c_str(), &st) != 0)
        return 0;
    FILE *f = std::fopen("/proc/locks", "r");
    if (!f)
        return 0;
    long found = 0;
    char line[256];
    while (!found && std::fgets(line, sizeof line, f)) {
        char kind[16], mode[16], access[16];
        long pid = 0;
        unsigned major = 0, minor = 0;
        unsigned long inode = 0;
        if (std::sscanf(line, "%*d: %15s %15s %15s %ld %x:%x:%lu", kind, mode, access, &pid, &major, &minor, &inode) ==
                7 &&
            std::strcmp(kind, "FLOCK") == 0 && inode == st.st_ino && major == major(st.st_dev) &&
            minor == minor(st.st_dev))
            found = pid;
    }
    std::fclose(f);
    return found;
}

// A process with a descriptor on device (a real path).
long OpenedBy(const std::string &device)
{
    DIR *proc = opendir("/proc");
    if (!proc)
        return 0;
    long found = 0;
    while (dirent *p = readdir(proc)) {
        if (!IsNumber(p->d_name))
            continue;
        const std::string fdDir = std::string("/proc/") + p->d_name + "/fd";
        DIR *fds = opendir(fdDir.c_str());
        if (!fds)
            continue; // another user's process, or one that has just ended
        while (dirent *f = readdir(fds)) {
            if (!IsNumber(f->d_name))
                continue;
            char target[PATH_MAX];
            const std::string link = fdDir + "/" + f->d_name;
            const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
            if (n > 0 && device.compare(0, std::string::npos, target, static_cast<size_t>(n)) == 0) {
                found = std::strtol(p->d_name, nullptr, 10);
                break;
            }
        }
        closedir(fds);
        if (found)
            break;
    }
    closedir(proc);
    return found;
}

} // namespace

const std::vector<std::string> &DefaultLockDirs()
{
    static const std::vector<std::string> dirs{"/run/lock", "/var/lock"};
    return dirs;
}

PortHolder LockFileHolder(const std::string &path, const std::vector<std::string> &lockDirs)
{
    const std::string real = RealPath(path);
    if (real.empty())
        return {};
    const std::string base = real.substr(real.rfind('/') + 1);
    for (const std::string &dir : lockDirs) {
        const std::string lock = dir + "/LCK.." + base;
        FILE *f = std::fopen(lock.c_str(), "r");
        if (!f)
            continue;
        long pid = 0;
        const bool read = std::fscanf(f, "%ld", &pid) == 1;
        std::fclose(f);
        if (read && pid > 0 && pid != getpid() && IsAlive(pid))
            return {pid, CommandName(pid)};
    }
    return {};
}

PortHolder FindPortHolder(const std::string &path, const std::vector<std::string> &lockDirs)
{
    const std::string real = RealPath(path);
    if (real.empty())
        return {};
    if (const long pid = FlockedBy(real))
        return {pid, CommandName(pid)};
    PortHolder holder = LockFileHolder(path, lockDirs);
    if (holder.pid)
        return holder;
    if (const long pid = OpenedBy(real))
        return {pid, CommandName(pid)};
    return {};
}
