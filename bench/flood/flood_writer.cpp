#include "bench/flood/flood_writer.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <vector>

#include "bench/flood/stream_hash.h"

FloodWriter::FloodWriter(int fd, FloodKind kind, std::size_t total, std::size_t chunk)
    : fd_(fd), source_(kind), total_(total), chunk_(chunk)
{
    std::signal(SIGPIPE, SIG_IGN);
}

FloodWriter::~FloodWriter()
{
    Stop();
    Join();
}

void FloodWriter::Start()
{
    thread_ = std::thread([this] {
        StreamHash hash;
        std::vector<char> chunk(chunk_);
        while (written_ < total_) {
            const std::size_t n = std::min(chunk_, total_ - written_);
            source_.Fill(chunk.data(), n);
            hash.Add(chunk.data(), n);
            if (!WriteAll(chunk.data(), n))
                break;
            written_ += n;
        }
        hash_ = hash.Value();
    });
}

void FloodWriter::Join()
{
    if (thread_.joinable())
        thread_.join();
}

bool FloodWriter::WriteAll(const char *bytes, std::size_t count)
{
    while (count > 0) {
        const ssize_t n = write(fd_, bytes, count);
        if (n > 0) {
            bytes += n;
            count -= std::size_t(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
            error_ = errno;
            return false;
        }
        // Wait for room in short steps, so that Stop is seen soon.
        pollfd p{fd_, POLLOUT, 0};
        while (poll(&p, 1, 100) == 0)
            if (stop_)
                return false;
        if (stop_)
            return false;
    }
    return true;
}
