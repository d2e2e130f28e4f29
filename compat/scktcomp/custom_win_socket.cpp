// The connection object: a connected, non-blocking TCP descriptor watched by
// two socket notifiers, with an in-order queue for bytes the kernel defers.
#include "compat/scktcomp/scktcomp.h"

#include <cerrno>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "compat/scktcomp/socket_errors.h"

namespace {

bool WouldBlock(int err) { return err == EAGAIN || err == EWOULDBLOCK || err == EINTR; }

// Connections are numbered on the GUI thread, where every socket lives.
uint64_t lastConnectionId = 0;

// A notifier is never deleted from inside its own activation: it is switched
// off and cut loose, and Qt frees it once the loop is back.
void Retire(QPointer<QSocketNotifier> &notifier)
{
    if (!notifier)
        return;
    notifier->setEnabled(false);
    QObject::disconnect(notifier, nullptr, nullptr, nullptr);
    notifier->deleteLater();
    notifier = nullptr;
}

} // namespace

TCustomWinSocket::TCustomWinSocket(TSocketEventSink *sink) : sink_(sink) {}

TCustomWinSocket::~TCustomWinSocket() { CloseSilently(false); }

AnsiString TCustomWinSocket::RemoteAddress() const { return fd_ >= 0 ? remoteAddress_ : AnsiString(); }

void TCustomWinSocket::Attach(int fd, const AnsiString &remoteAddress, QObject *notifierParent)
{
    CloseSilently(false);
    fd_ = fd;
    remoteAddress_ = remoteAddress;
    broken_ = false;
    bytesReceived_ = 0;
    connectionId_ = ++lastConnectionId;
    readNotifier_ = new QSocketNotifier(fd, QSocketNotifier::Read, notifierParent);
    QObject::connect(readNotifier_, &QSocketNotifier::activated, readNotifier_, [this] {
        try {
            OnReadable();
        } catch (...) {
            sink_->SocketException();
        }
    });
    writeNotifier_ = new QSocketNotifier(fd, QSocketNotifier::Write, notifierParent);
    writeNotifier_->setEnabled(false);
    QObject::connect(writeNotifier_, &QSocketNotifier::activated, writeNotifier_, [this] {
        try {
            OnWritable();
        } catch (...) {
            sink_->SocketException();
        }
    });
}

void TCustomWinSocket::OnReadable()
{
    // Like a non-blocking socket's read notice: given once, and again only
    // after the owner has called ReceiveText.
    readNotifier_->setEnabled(false);
    int available = 0;
    if (ioctl(fd_, FIONREAD, &available) == 0 && available > 0) {
        sink_->SocketRead(this);
        return;
    }
    // Readable with nothing to read: the peer closed, or the connection failed.
    char probe;
    const ssize_t n = recv(fd_, &probe, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n > 0) {
        sink_->SocketRead(this);
    } else if (n == 0) {
        CloseWithEvent();
    } else if (WouldBlock(errno)) {
        readNotifier_->setEnabled(true);
    } else {
        // Reported, not acted on: the connection stays until its owner closes
        // it or a send on it fails.
        const int err = errno;
        broken_ = true;
        if (const int code = sink_->SocketError(this, eeDisconnect, err))
            throw ESocketError(AsyncSocketErrorText(code));
    }
}

AnsiString TCustomWinSocket::ReceiveText()
{
    if (fd_ < 0)
        return AnsiString();
    if (readNotifier_ && !broken_)
        readNotifier_->setEnabled(true);
    int available = 0;
    if (ioctl(fd_, FIONREAD, &available) != 0 || available <= 0)
        return AnsiString();
    AnsiString data(static_cast<size_t>(available), '\0');
    const ssize_t n = recv(fd_, data.data(), data.size(), MSG_DONTWAIT);
    if (n < 0) {
        if (!WouldBlock(errno))
            FailInCall(eeReceive, errno, "recv");
        return AnsiString();
    }
    data.resize(static_cast<size_t>(n));
    bytesReceived_ += static_cast<uint64_t>(n);
    return data;
}

int TCustomWinSocket::SendText(const AnsiString &text) { return SendBytes(text.data(), text.size()); }

int TCustomWinSocket::SendBuf(const void *buf, int count)
{
    return count > 0 ? SendBytes(static_cast<const char *>(buf), static_cast<size_t>(count)) : 0;
}

int TCustomWinSocket::SendBytes(const char *bytes, size_t size)
{
    if (fd_ < 0 || size == 0)
        return 0;
    if (PendingSendBytes() > 0) {
        pending_.append(bytes, size);
        return static_cast<int>(size);
    }
    ssize_t sent = send(fd_, bytes, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent < 0) {
        if (!WouldBlock(errno)) {
            FailInCall(eeSend, errno, "send");
            return -1;
        }
        sent = 0;
    }
    if (static_cast<size_t>(sent) < size) {
        pending_.assign(bytes + sent, size - static_cast<size_t>(sent));
        pendingOffset_ = 0;
        writeNotifier_->setEnabled(true);
    }
    return static_cast<int>(size);
}

void TCustomWinSocket::OnWritable() { FlushPending(); }

void TCustomWinSocket::FlushPending()
{
    while (pendingOffset_ < pending_.size()) {
        const ssize_t sent =
            send(fd_, pending_.data() + pendingOffset_, pending_.size() - pendingOffset_, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0) {
            if (WouldBlock(errno))
                return; // the notifier stays on
            const int err = errno;
            pending_.clear();
            pendingOffset_ = 0;
            writeNotifier_->setEnabled(false);
            if (const int code = sink_->SocketError(this, eeSend, err))
                throw ESocketError(AsyncSocketErrorText(code));
            return;
        }
        pendingOffset_ += static_cast<size_t>(sent);
    }
    pending_.clear();
    pendingOffset_ = 0;
    writeNotifier_->setEnabled(false);
    sink_->SocketWrite(this);
}

void TCustomWinSocket::FailInCall(TErrorEvent kind, int err, const char *api)
{
    broken_ = true;
    const int code = sink_->SocketError(this, kind, err);
    CloseWithEvent();
    if (code)
        throw ESocketError(SocketCallErrorText(code, api));
}

void TCustomWinSocket::DisableNotifiers()
{
    if (readNotifier_)
        readNotifier_->setEnabled(false);
    if (writeNotifier_)
        writeNotifier_->setEnabled(false);
}

void TCustomWinSocket::CloseWithEvent()
{
    if (fd_ < 0 || closing_)
        return;
    closing_ = true;
    DisableNotifiers();
    try {
        sink_->SocketDisconnect(this);
    } catch (...) {
        closing_ = false;
        CloseSilently();
        throw;
    }
    closing_ = false;
    CloseSilently();
}

void TCustomWinSocket::CloseSilently(bool notifyOwner)
{
    if (fd_ < 0)
        return;
    Retire(readNotifier_);
    Retire(writeNotifier_);
    ::close(fd_);
    fd_ = -1;
    remoteAddress_.clear();
    pending_.clear();
    pendingOffset_ = 0;
    broken_ = false;
    if (notifyOwner)
        sink_->SocketClosed(this);
}
