#include "app/writable_folder.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

std::string WhyFolderNotWritable(const std::string &path)
{
    if (path.empty())
        return std::strerror(ENOENT);
    struct stat st {};
    if (stat(path.c_str(), &st) != 0)
        return std::strerror(errno);
    if (!S_ISDIR(st.st_mode))
        return std::strerror(ENOTDIR);
    if (access(path.c_str(), W_OK | X_OK) != 0)
        return std::strerror(errno);
    // access() answers for the real user and knows nothing of read-only
    // mounts' subtleties or of ACLs some file systems apply: try it.
    std::string probe = path + "/.dualconsole-probe-XXXXXX";
    std::vector<char> name(probe.begin(), probe.end());
    name.push_back('\0');
    const int fd = mkstemp(name.data());
    if (fd < 0)
        return std::strerror(errno);
    ::close(fd);
    if (unlink(name.data()) != 0)
        return std::strerror(errno);
    return std::string();
}
