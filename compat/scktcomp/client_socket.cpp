// The client component: one attempt at a time (lookup, then a non-blocking
// connect), and the connection object it hands to its events once connected.
#include "compat/scktcomp/scktcomp.h"

#include <cerrno>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QHostAddress>
#include <QHostInfo>
#include <QTimer>

#include "compat/rtl/handler_guard.h"
#include "compat/scktcomp/receive_window.h"
#include "compat/scktcomp/socket_errors.h"

namespace {

// Errors of a connect that a non-blocking socket reports later, as a notice.
bool ReportedLater(int err)
{
    return err == ECONNREFUSED || err == ETIMEDOUT || err == ENETUNREACH || err == EHOSTUNREACH;
}

} // namespace

TClientSocket::TClientSocket(TComponent *owner)
    : TComponent(owner), hub_(std::make_unique<QObject>()), socket_(new TCustomWinSocket(this))
{
}

TClientSocket::~TClientSocket()
{
    AbandonAttempt();
    socket_->CloseSilently(false);
}

bool TClientSocket::Active() const { return socket_->Connected() || attemptFd_ >= 0; }

void TClientSocket::SetHost(const AnsiString &host)
{
    if (host == host_)
        return;
    if (socket_->Connected())
        throw ESocketError("Can't change value while socket is active");
    host_ = host;
}

void TClientSocket::SetPort(int port)
{
    if (port == port_)
        return;
    if (socket_->Connected())
        throw ESocketError("Can't change value while socket is active");
    port_ = port;
}

void TClientSocket::SetActive(bool active)
{
    if (active) {
        if (!socket_->Connected())
            StartAttempt();
    } else {
        // A running attempt is left to go on.
        socket_->CloseWithEvent();
    }
}

template <class F>
void TClientSocket::Guarded(F &&f)
{
    try {
        f();
    } catch (...) {
        SocketException();
    }
}

void TClientSocket::StartAttempt()
{
    // The newest attempt is the one that counts; an older one ends unheard.
    AbandonAttempt();
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw ESocketError("Can't create new socket");
    LimitReceiveBuffer(fd);
    attemptFd_ = fd;
    const unsigned attempt = ++attempt_;

    if (host_.empty()) {
        AttemptFailed(eeLookup, EDESTADDRREQ, "No address specified", true);
        return;
    }
    // A dotted address needs no resolver (and no reverse lookup); the answer
    // still comes from the event loop, as a lookup's would.
    const QString name = QString::fromLatin1(host_.data(), static_cast<int>(host_.size()));
    QHostAddress literal;
    if (literal.setAddress(name) && literal.protocol() == QHostAddress::IPv4Protocol) {
        const uint32_t address = htonl(literal.toIPv4Address());
        QTimer::singleShot(0, hub_.get(), [this, attempt, address] {
            Guarded([&] { Resolved(attempt, true, address, 0, AnsiString()); });
        });
        return;
    }
    lookupId_ = QHostInfo::lookupHost(name, hub_.get(), [this, attempt](const QHostInfo &info) {
        lookupId_ = -1;
        for (const QHostAddress &a : info.addresses())
            if (a.protocol() == QHostAddress::IPv4Protocol) {
                const uint32_t address = htonl(a.toIPv4Address());
                Guarded([&] { Resolved(attempt, true, address, 0, AnsiString()); });
                return;
            }
        const int err = info.error() == QHostInfo::HostNotFound ? HOST_NOT_FOUND : TRY_AGAIN;
        const AnsiString text = info.error() == QHostInfo::NoError
                                    ? AnsiString("No IPv4 address")
                                    : AnsiString(info.errorString().toLocal8Bit().constData());
        Guarded([&] { Resolved(attempt, false, 0, err, text); });
    });
}

void TClientSocket::AbandonAttempt()
{
    if (lookupId_ >= 0) {
        QHostInfo::abortHostLookup(lookupId_);
        lookupId_ = -1;
    }
    if (connectNotifier_) {
        connectNotifier_->setEnabled(false);
        QObject::disconnect(connectNotifier_, nullptr, nullptr, nullptr);
        connectNotifier_->deleteLater();
        connectNotifier_ = nullptr;
    }
    if (attemptFd_ >= 0) {
        ::close(attemptFd_);
        attemptFd_ = -1;
    }
    ++attempt_;
}

void TClientSocket::Resolved(unsigned attempt, bool found, uint32_t address, int err, const AnsiString &errText)
{
    if (attempt != attempt_ || attemptFd_ < 0)
        return;
    if (!found) {
        AttemptFailed(eeLookup, err, SocketCallErrorText(errText, err, "gethostbyname"), true);
        return;
    }
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(static_cast<uint16_t>(port_ & 0xFFFF));
    peer.sin_addr.s_addr = address;
    if (::connect(attemptFd_, reinterpret_cast<sockaddr *>(&peer), sizeof peer) == 0) {
        ConnectFinished(attempt);
        return;
    }
    const int e = errno;
    if (e == EINPROGRESS || e == EINTR) {
        connectNotifier_ = new QSocketNotifier(attemptFd_, QSocketNotifier::Write, hub_.get());
        QObject::connect(connectNotifier_, &QSocketNotifier::activated, connectNotifier_,
                         [this, attempt] { Guarded([&] { ConnectFinished(attempt); }); });
    } else if (ReportedLater(e)) {
        AttemptFailed(eeConnect, e, AsyncSocketErrorText(e), false);
    } else {
        // The call refused the address or port outright.
        AbandonAttempt();
        if (OnDisconnect)
            OnDisconnect(this, socket_.get());
        throw ESocketError(SocketCallErrorText(e, "connect"));
    }
}

void TClientSocket::ConnectFinished(unsigned attempt)
{
    if (attempt != attempt_ || attemptFd_ < 0)
        return;
    int err = 0;
    socklen_t len = sizeof err;
    if (getsockopt(attemptFd_, SOL_SOCKET, SO_ERROR, &err, &len) != 0)
        err = errno;
    if (err == 0) {
        sockaddr_in peer{};
        socklen_t peerLen = sizeof peer;
        if (getpeername(attemptFd_, reinterpret_cast<sockaddr *>(&peer), &peerLen) != 0)
            err = errno;
        if (err == 0) {
            const int fd = attemptFd_;
            attemptFd_ = -1; // the connection object owns it from here
            AbandonAttempt();
            socket_->Attach(fd, DottedAddress(peer.sin_addr.s_addr), hub_.get());
            if (OnConnect)
                OnConnect(this, socket_.get());
            return;
        }
    }
    if (err == EINPROGRESS || err == EALREADY)
        return;
    AttemptFailed(eeConnect, err, AsyncSocketErrorText(err), false);
}

void TClientSocket::AttemptFailed(TErrorEvent kind, int err, const AnsiString &raiseText, bool fireDisconnect)
{
    AbandonAttempt();
    int code = err;
    if (OnError) {
        TErrorEvent event = kind;
        OnError(this, socket_.get(), event, code);
    }
    // The socket never counted as connected, so RemoteAddress is "" here.
    if (fireDisconnect && OnDisconnect)
        OnDisconnect(this, socket_.get());
    if (code) {
        if (kind == eeConnect)
            throw ESocketError(AsyncSocketErrorText(code));
        throw ESocketError(raiseText);
    }
}

void TClientSocket::SocketRead(TCustomWinSocket *socket)
{
    if (OnRead)
        OnRead(this, socket);
}

void TClientSocket::SocketWrite(TCustomWinSocket *socket)
{
    if (OnWrite)
        OnWrite(this, socket);
}

void TClientSocket::SocketDisconnect(TCustomWinSocket *socket)
{
    if (OnDisconnect)
        OnDisconnect(this, socket);
}

int TClientSocket::SocketError(TCustomWinSocket *socket, TErrorEvent kind, int code)
{
    if (OnError)
        OnError(this, socket, kind, code);
    return code;
}

void TClientSocket::SocketException() { HandleHandlerException(this); }
