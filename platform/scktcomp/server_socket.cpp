// The server component: a listening socket on every local IPv4 address, and
// the list of accepted connections, oldest first.
#include "platform/scktcomp/scktcomp.h"

#include <algorithm>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QTimer>

#include "platform/rtl/handler_guard.h"
#include "platform/scktcomp/receive_window.h"
#include "platform/scktcomp/socket_errors.h"

namespace {

// Deep enough that a thousand peers connecting at once are all taken; the
// kernel caps it at net.core.somaxconn.
constexpr int kListenBacklog = SOMAXCONN;
// Accepts per notice: a crowd connecting at once is taken over several turns
// of the event loop, so the window keeps answering meanwhile.
constexpr int kAcceptsPerNotice = 64;

} // namespace

TCustomWinSocket *TServerWinSocket::Connections(int index) const
{
    if (index < 0 || index >= ActiveConnections())
        throw EListError("List index out of bounds (" + std::to_string(index) + ")");
    return connections_[static_cast<size_t>(index)];
}

TServerSocket::TServerSocket(TComponent *owner)
    : TComponent(owner), hub_(std::make_unique<QObject>()), listening_(std::make_unique<TServerWinSocket>())
{
}

TServerSocket::~TServerSocket()
{
    for (TCustomWinSocket *c : listening_->connections_)
        delete c; // closes without events
    listening_->connections_.clear();
    if (acceptNotifier_)
        delete acceptNotifier_.data();
    if (listenFd_ >= 0)
        ::close(listenFd_);
}

void TServerSocket::SetPort(int port)
{
    if (port == port_)
        return;
    if (Active())
        throw ESocketError("Can't change value while socket is active");
    port_ = port;
}

void TServerSocket::SetActive(bool active)
{
    if (active == Active())
        return;
    if (!active) {
        auto &list = listening_->connections_;
        while (!list.empty())
            list.back()->CloseSilently(); // SocketClosed takes it off the list
        acceptNotifier_->setEnabled(false);
        QObject::disconnect(acceptNotifier_, nullptr, nullptr, nullptr);
        acceptNotifier_->deleteLater();
        acceptNotifier_ = nullptr;
        ::close(listenFd_);
        listenFd_ = -1;
        return;
    }
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw ESocketError(SocketCallErrorText(errno, "socket"));
    // Lets a restart bind at once while closed connections linger in
    // TIME_WAIT; a port another socket listens on still fails.
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    LimitReceiveBuffer(fd); // accepted connections inherit it
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(static_cast<uint16_t>(port_ & 0xFFFF));
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    const char *failedApi = nullptr;
    if (bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0)
        failedApi = "bind";
    else if (listen(fd, kListenBacklog) != 0)
        failedApi = "listen";
    if (failedApi) {
        const int err = errno;
        ::close(fd);
        throw ESocketError(SocketCallErrorText(err, failedApi));
    }
    listenFd_ = fd;
    acceptNotifier_ = new QSocketNotifier(fd, QSocketNotifier::Read, hub_.get());
    QObject::connect(acceptNotifier_, &QSocketNotifier::activated, acceptNotifier_, [this] {
        try {
            AcceptPending();
        } catch (...) {
            SocketException();
        }
    });
}

void TServerSocket::AcceptPending()
{
    // The notice is level-triggered: what is left is taken on the next turn.
    for (int taken = 0; taken < kAcceptsPerNotice && listenFd_ >= 0; ++taken) {
        sockaddr_in peer{};
        socklen_t len = sizeof peer;
        const int fd = accept4(listenFd_, reinterpret_cast<sockaddr *>(&peer), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            const int err = errno;
            if (err == EAGAIN || err == EWOULDBLOCK || err == EINTR || err == ECONNABORTED)
                return;
            // Out of descriptors, say: pause, so that the notice does not spin.
            acceptNotifier_->setEnabled(false);
            QTimer::singleShot(100, acceptNotifier_.data(), [n = acceptNotifier_] {
                if (n)
                    n->setEnabled(true);
            });
            throw ESocketError(AsyncSocketErrorText(err));
        }
        auto *connection = new TCustomWinSocket(this);
        connection->Attach(fd, DottedAddress(peer.sin_addr.s_addr), hub_.get());
        listening_->connections_.push_back(connection);
        if (OnClientConnect)
            OnClientConnect(this, connection);
    }
}

void TServerSocket::SocketRead(TCustomWinSocket *socket)
{
    if (OnClientRead)
        OnClientRead(this, socket);
}

void TServerSocket::SocketDisconnect(TCustomWinSocket *socket)
{
    if (OnClientDisconnect)
        OnClientDisconnect(this, socket);
}

int TServerSocket::SocketError(TCustomWinSocket *socket, TErrorEvent kind, int code)
{
    if (OnClientError)
        OnClientError(this, socket, kind, code);
    return code;
}

void TServerSocket::SocketClosed(TCustomWinSocket *socket) { Release(socket); }

void TServerSocket::Release(TCustomWinSocket *socket)
{
    auto &list = listening_->connections_;
    const auto it = std::find(list.begin(), list.end(), socket);
    if (it == list.end())
        return;
    list.erase(it);
    released_.emplace_back(socket);
    ReleaseLater();
}

void TServerSocket::ReleaseLater()
{
    if (releaseQueued_)
        return;
    releaseQueued_ = true;
    QTimer::singleShot(0, hub_.get(), [this] {
        releaseQueued_ = false;
        released_.clear();
    });
}

void TServerSocket::SocketException() { HandleHandlerException(this); }
