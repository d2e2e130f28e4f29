// The server component: a listening socket on every local IPv4 address, and
// the list of accepted connections, oldest first.
#include "compat/scktcomp/scktcomp.h"

#include <algorithm>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QTimer>

#include "compat/rtl/handler_guard.h"
#include "compat/scktcomp/receive_window.h"
#include "compat/scktcomp/socket_errors.h"

namespace {

// Deep enough that a thousand peers connecting at once are all taken; the
// kernel caps it at net.core.somaxconn.
constexpr int kListenBacklog = SOMAXCONN;
// Accepts per notice: a crowd connecting at once is taken over several turns
// of the event loop, so the window keeps answering meanwhile.
constexpr int kAcceptsPerNotice = 64;
// While accepting waits for descriptors: how often to look again.
constexpr int kResumeCheckMs = 200;

// Failures that name no fault of the listening socket: the next accept may
// well succeed.
bool TransientAcceptError(int err)
{
    switch (err) {
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
    case EINTR:
    case ECONNABORTED:
    case EPROTO:
    case ENETDOWN:
    case ENOPROTOOPT:
    case EHOSTDOWN:
    case ENONET:
    case EHOSTUNREACH:
    case ENETUNREACH:
        return true;
    default:
        return false;
    }
}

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
    resumeTimer_ = new QTimer(hub_.get());
    resumeTimer_->setInterval(kResumeCheckMs);
    QObject::connect(resumeTimer_, &QTimer::timeout, resumeTimer_, [this] { ResumeAcceptingIfRoom(); });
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
        resumeTimer_->stop();
        acceptPaused_ = false;
        acceptFailureShown_ = false;
        spares_.Release();
        budget_.Invalidate();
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
    spares_.Hold();
    budget_.Invalidate();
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
        // Taking the last descriptors would leave the window unable to draw
        // (or to show why): the peers wait in the listen queue instead.
        if (!budget_.MayTakeOne()) {
            PauseAccepting();
            return;
        }
        sockaddr_in peer{};
        socklen_t len = sizeof peer;
        const int fd = accept4(listenFd_, reinterpret_cast<sockaddr *>(&peer), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            const int err = errno;
            if (err == EAGAIN || err == EWOULDBLOCK) {
                acceptFailureShown_ = false; // every waiting peer is taken
                return;
            }
            if (TransientAcceptError(err))
                continue;
            // Out of descriptors, say: wait until some are free, so that the
            // notice does not spin, and show the failure once, not once per
            // waiting peer.
            // The spare descriptors go first: showing the failure needs a
            // few.
            spares_.Release();
            budget_.Invalidate();
            PauseAccepting();
            if (acceptFailureShown_)
                return;
            acceptFailureShown_ = true;
            throw ESocketError(AsyncSocketErrorText(err));
        }
        budget_.Took();
        auto *connection = new TCustomWinSocket(this);
        connection->Attach(fd, DottedAddress(peer.sin_addr.s_addr), hub_.get());
        listening_->connections_.push_back(connection);
        if (OnClientConnect)
            OnClientConnect(this, connection);
    }
}

void TServerSocket::PauseAccepting()
{
    acceptPaused_ = true;
    if (acceptNotifier_)
        acceptNotifier_->setEnabled(false);
    resumeTimer_->start();
}

void TServerSocket::ResumeAcceptingIfRoom()
{
    if (!acceptPaused_ || listenFd_ < 0 || !acceptNotifier_)
        return;
    // The spares come back before any peer is taken.
    spares_.Hold();
    budget_.Invalidate();
    if (!budget_.MayTakeOne())
        return;
    acceptPaused_ = false;
    resumeTimer_->stop();
    acceptNotifier_->setEnabled(true);
}

// Many connections may close in one turn of the loop: look once after them.
void TServerSocket::ResumeCheckLater()
{
    if (resumeCheckQueued_)
        return;
    resumeCheckQueued_ = true;
    QTimer::singleShot(0, hub_.get(), [this] {
        resumeCheckQueued_ = false;
        ResumeAcceptingIfRoom();
    });
}

void TServerSocket::SocketRead(TCustomWinSocket *socket)
{
    if (OnClientRead)
        OnClientRead(this, socket);
}

void TServerSocket::SocketWrite(TCustomWinSocket *socket)
{
    if (OnClientWrite)
        OnClientWrite(this, socket);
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

void TServerSocket::SocketClosed(TCustomWinSocket *socket)
{
    budget_.Gave();
    Release(socket);
    if (acceptPaused_)
        ResumeCheckLater();
}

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
