#include "send/core/file_source.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::string FileErrorText(const std::string &path, int err) { return path + ": " + std::strerror(err); }

std::unique_ptr<FileSource> FileSource::Open(const std::string &path, std::string *error)
{
    // Without waiting: a pipe with no writer would hold the window.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        *error = FileErrorText(path, errno);
        return nullptr;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        *error = FileErrorText(path, errno);
        ::close(fd);
        return nullptr;
    }
    // A folder opens, but reading it fails: say so now, before anything is
    // sent.  Pipes, sockets and devices have no end to send up to.
    if (S_ISDIR(st.st_mode) || !S_ISREG(st.st_mode)) {
        *error = S_ISDIR(st.st_mode) ? FileErrorText(path, EISDIR) : path + ": not a regular file";
        ::close(fd);
        return nullptr;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // The kernel reads ahead for a file read from start to end.
    posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    return std::unique_ptr<FileSource>(new FileSource(fd, path, size));
}

FileSource::~FileSource() { ::close(fd_); }

long FileSource::Read(char *buffer, std::size_t max)
{
    for (;;) {
        const ssize_t n = ::read(fd_, buffer, max);
        if (n >= 0)
            return static_cast<long>(n);
        if (errno == EINTR)
            continue;
        error_ = FileErrorText(path_, errno);
        return -1;
    }
}
