#include "tests/support/loopback_peer.h"

#include <algorithm>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace nettest {

namespace {

sockaddr_in Loopback(int port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

int BoundPort(int fd)
{
    sockaddr_in a{};
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
    return ntohs(a.sin_port);
}

int BindLoopback(int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a = Loopback(port);
    if (bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        close(fd);
        throw std::runtime_error("peer bind failed");
    }
    return fd;
}

} // namespace

PeerConnection::PeerConnection(int fd) : fd_(fd) {}

PeerConnection::~PeerConnection()
{
    if (fd_ >= 0)
        close(fd_);
}

PeerConnection::PeerConnection(PeerConnection &&other) noexcept { *this = std::move(other); }

PeerConnection &PeerConnection::operator=(PeerConnection &&other) noexcept
{
    if (this != &other) {
        if (fd_ >= 0)
            close(fd_);
        fd_ = other.fd_;
        received_ = std::move(other.received_);
        peerClosed_ = other.peerClosed_;
        other.fd_ = -1;
    }
    return *this;
}

PeerConnection PeerConnection::Connect(int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = Loopback(port);
    if (connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        close(fd);
        return PeerConnection();
    }
    return PeerConnection(fd);
}

void PeerConnection::Send(const std::string &data)
{
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = send(fd_, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw std::runtime_error("peer send failed");
        }
        done += static_cast<size_t>(n);
    }
}

void PeerConnection::Poll(size_t most)
{
    if (fd_ < 0 || peerClosed_)
        return;
    char buffer[65536];
    for (size_t taken = 0; taken < most;) {
        const ssize_t n = recv(fd_, buffer, std::min(sizeof buffer, most - taken), MSG_DONTWAIT);
        if (n > 0) {
            received_.append(buffer, static_cast<size_t>(n));
            taken += static_cast<size_t>(n);
            continue;
        }
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
            peerClosed_ = true;
        return;
    }
}

void PeerConnection::ShrinkReceiveBuffer(int bytes)
{
    if (fd_ >= 0)
        setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
}

void PeerConnection::Close()
{
    if (fd_ >= 0)
        close(fd_);
    fd_ = -1;
}

void PeerConnection::Reset()
{
    if (fd_ < 0)
        return;
    const linger abortive{1, 0};
    setsockopt(fd_, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
    Close();
}

int PeerConnection::LocalPort() const { return BoundPort(fd_); }

PeerListener::PeerListener(int port) : fd_(BindLoopback(port)), port_(BoundPort(fd_)) { listen(fd_, 64); }

PeerListener::~PeerListener() { close(fd_); }

PeerConnection PeerListener::Accept()
{
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, 0) != 1)
        return PeerConnection();
    return PeerConnection(accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC));
}

RefusingPort::RefusingPort() : fd_(BindLoopback(0)), port_(BoundPort(fd_)) {}

RefusingPort::~RefusingPort() { close(fd_); }

} // namespace nettest
