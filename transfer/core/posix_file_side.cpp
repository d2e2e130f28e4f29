#include "transfer/core/posix_file_side.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

#include "transfer/core/safe_name.h"

namespace transfer {

namespace {

// Reads and writes go through this much at a time: a block is 1 KiB, a system
// call per block would cost more than the copy.
constexpr std::size_t kChunk = 64 * 1024;

// Names tried before giving up with EEXIST.
constexpr int kMostVariants = 9999;

std::string BaseName(const std::string &path)
{
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The process's umask without changing it (umask() would, for a moment, for
// every thread).
mode_t CurrentUmask()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("Umask:", 0) == 0)
            return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
    return 022;
}

bool WriteAll(int fd, const uint8_t *data, std::size_t n, int &error)
{
    while (n > 0) {
        const ssize_t done = write(fd, data, n);
        if (done < 0) {
            if (errno == EINTR)
                continue;
            error = errno;
            return false;
        }
        data += done;
        n -= static_cast<std::size_t>(done);
    }
    return true;
}

class PosixSource : public SourceFile {
public:
    PosixSource(int fd, SourceInfo info) : fd_(fd), info_(std::move(info)), buffer_(kChunk) {}
    ~PosixSource() override { close(fd_); }

    const SourceInfo &Info() const override { return info_; }

    long Read(uint8_t *out, std::size_t n, int &error) override
    {
        std::size_t done = 0;
        while (done < n) {
            if (at_ == end_) {
                if (ended_)
                    break;
                const ssize_t got = read(fd_, buffer_.data(), buffer_.size());
                if (got < 0) {
                    if (errno == EINTR)
                        continue;
                    error = errno;
                    return -1;
                }
                at_ = 0;
                end_ = static_cast<std::size_t>(got);
                ended_ = got == 0;
                continue;
            }
            const std::size_t take = std::min(n - done, end_ - at_);
            std::memcpy(out + done, buffer_.data() + at_, take);
            at_ += take;
            done += take;
        }
        return static_cast<long>(done);
    }

private:
    int fd_;
    SourceInfo info_;
    std::vector<uint8_t> buffer_;
    std::size_t at_ = 0;
    std::size_t end_ = 0;
    bool ended_ = false;
};

class PosixSink : public SinkFile {
public:
    PosixSink(int fd, std::string folder, std::string name, std::string tempPath, bool overwrite)
        : fd_(fd), folder_(std::move(folder)), name_(std::move(name)), tempPath_(std::move(tempPath)),
          overwrite_(overwrite)
    {
        pending_.reserve(kChunk);
    }
    ~PosixSink() override
    {
        if (fd_ >= 0)
            close(fd_);
        if (!committed_)
            unlink(tempPath_.c_str());
    }

    bool Write(const uint8_t *data, std::size_t n, int &error) override
    {
        if (pending_.size() + n > kChunk && !Flush(error))
            return false;
        if (n >= kChunk)
            return WriteAll(fd_, data, n, error);
        pending_.insert(pending_.end(), data, data + n);
        return true;
    }

    bool Commit(int64_t mtime, std::string &path, int &error) override
    {
        if (!Flush(error))
            return false;
        if (fchmod(fd_, 0666 & ~CurrentUmask()) != 0) {
            error = errno;
            return false;
        }
        if (mtime > 0) {
            const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(mtime), 0}};
            if (futimens(fd_, times) != 0) {
                error = errno;
                return false;
            }
        }
        // Whole on the disk before it has its name, so that a crash never
        // leaves a short file under the final name.
        if (fsync(fd_) != 0 || close(fd_) != 0) {
            error = errno;
            fd_ = -1;
            return false;
        }
        fd_ = -1;
        if (!Place(path, error))
            return false;
        committed_ = true;
        return true;
    }

private:
    bool Flush(int &error)
    {
        if (pending_.empty())
            return true;
        const bool written = WriteAll(fd_, pending_.data(), pending_.size(), error);
        pending_.clear();
        return written;
    }

    // Renames the temporary file to name_, or to the first free variant.
    bool Place(std::string &path, int &error)
    {
        if (overwrite_) {
            path = folder_ + "/" + name_;
            if (rename(tempPath_.c_str(), path.c_str()) == 0)
                return true;
            error = errno;
            return false;
        }
        for (int n = 1; n <= kMostVariants; ++n) {
            path = folder_ + "/" + (n == 1 ? name_ : NumberedName(name_, n));
            const int placed = PlaceNoReplace(path);
            if (placed == 0)
                return true;
            if (placed != EEXIST) {
                error = placed;
                return false;
            }
        }
        error = EEXIST;
        return false;
    }

    // 0, or the errno of the failure (EEXIST: the name is taken).
    int PlaceNoReplace(const std::string &path)
    {
        if (renameat2(AT_FDCWD, tempPath_.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0)
            return 0;
        if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
            return errno;
        if (link(tempPath_.c_str(), path.c_str()) != 0)
            return errno;
        unlink(tempPath_.c_str());
        return 0;
    }

    int fd_;
    std::string folder_;
    std::string name_;
    std::string tempPath_;
    bool overwrite_;
    bool committed_ = false;
    std::vector<uint8_t> pending_;
};

} // namespace

std::unique_ptr<SourceFile> PosixFileSide::OpenSource(const std::string &path, int &error)
{
    // Not blocking: a FIFO would otherwise hold the open until a writer came.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        error = errno;
        return nullptr;
    }
    struct stat st {};
    int failure = 0;
    if (fstat(fd, &st) != 0)
        failure = errno;
    else if (!S_ISREG(st.st_mode))
        failure = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    if (failure != 0) {
        close(fd);
        error = failure;
        return nullptr;
    }
    SourceInfo info;
    info.name = BaseName(path);
    info.size = static_cast<uint64_t>(st.st_size);
    info.mtime = st.st_mtim.tv_sec;
    info.mode = st.st_mode;
    return std::make_unique<PosixSource>(fd, std::move(info));
}

std::unique_ptr<SinkFile> PosixFileSide::CreateSink(const std::string &folder, const std::string &name, bool overwrite,
                                                    int &error)
{
    if (name.empty() || name.find('/') != std::string::npos) {
        error = EINVAL;
        return nullptr;
    }
    std::string temp = folder + "/.dualconsole-XXXXXX.part";
    const int fd = mkostemps(temp.data(), 5, O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        return nullptr;
    }
    return std::make_unique<PosixSink>(fd, folder, name, std::move(temp), overwrite);
}

} // namespace transfer
