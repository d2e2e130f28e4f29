// The TCP socket components in non-blocking mode: a client of one host, a
// server with its list of connections, and the connection object both hand to
// their events.  Everything runs on the thread that owns the Qt event loop;
// sockets are watched with QSocketNotifier, so every event fires from that
// loop (or from inside the call that caused it, where stated).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <QPointer>
#include <QSocketNotifier>

#include "compat/rtl/classes.h"
#include "compat/scktcomp/descriptor_budget.h"

class QTimer;

enum TErrorEvent : int { eeGeneral, eeSend, eeReceive, eeConnect, eeDisconnect, eeAccept, eeLookup };
enum TClientType { ctNonBlocking, ctBlocking };
enum TServerType { stNonBlocking, stThreadBlocking };

// Raised by the components; an error event whose handler leaves ErrorCode
// non-zero raises one once the handler has returned.
class ESocketError : public Exception {
public:
    using Exception::Exception;
};

class TCustomWinSocket;
using TSocketNotifyEvent = TEvent<TObject *, TCustomWinSocket *>;
using TSocketErrorEvent = TEvent<TObject *, TCustomWinSocket *, TErrorEvent &, int &>;

// What a connection reports to the component that owns it.
class TSocketEventSink {
public:
    virtual void SocketRead(TCustomWinSocket *socket) = 0;
    // Bytes the kernel had deferred have all been sent: the connection
    // takes more without queuing.
    virtual void SocketWrite(TCustomWinSocket *socket) { (void)socket; }
    virtual void SocketDisconnect(TCustomWinSocket *socket) = 0;
    // Fires the error event; returns the ErrorCode the handler left.
    virtual int SocketError(TCustomWinSocket *socket, TErrorEvent kind, int code) = 0;
    // The connection's descriptor is closed; it is no longer connected.
    virtual void SocketClosed(TCustomWinSocket *socket) { (void)socket; }
    // An exception that left an event fired from the event loop.
    virtual void SocketException() = 0;

protected:
    ~TSocketEventSink() = default;
};

// One TCP connection.  Reads follow the non-blocking rule: a read notice is
// given once and given again only after ReceiveText has been called.  Bytes
// the kernel does not take at once are queued and sent in order; once the
// queue has drained, the owner's write event says so.
class TCustomWinSocket : public TObject {
public:
    explicit TCustomWinSocket(TSocketEventSink *sink);
    ~TCustomWinSocket() override;
    TCustomWinSocket(const TCustomWinSocket &) = delete;
    TCustomWinSocket &operator=(const TCustomWinSocket &) = delete;

    // The peer's dotted IPv4 address while connected, inside the disconnect
    // event included; "" otherwise.
    AnsiString RemoteAddress() const;
    // Every byte available at this moment, unchanged; "" when none or closed.
    AnsiString ReceiveText();
    // Sends all of text (what the kernel does not take now follows in order);
    // returns the byte count taken, 0 when not connected, -1 on failure.
    int SendText(const AnsiString &text);
    // The same for count bytes at buf, sent from where they lie: only what
    // the kernel does not take now is copied into the queue.
    int SendBuf(const void *buf, int count);

    bool Connected() const { return fd_ >= 0; }
    // Every byte ReceiveText has returned since the connection opened.
    uint64_t BytesReceived() const { return bytesReceived_; }
    // Bytes taken by SendText or SendBuf that still wait for the kernel.
    size_t PendingSendBytes() const { return pending_.size() - pendingOffset_; }
    // A number no other connection of the program has had (0 before the
    // first): tells one connection from the next on the same object.
    uint64_t ConnectionId() const { return connectionId_; }

    // Takes a connected descriptor (non-blocking) and starts watching it.
    void Attach(int fd, const AnsiString &remoteAddress, QObject *notifierParent);
    // Fires the disconnect event (address still readable), then closes.
    void CloseWithEvent();
    // Closes at once without any event; the owner hears of it only when
    // notifyOwner is set.
    void CloseSilently(bool notifyOwner = true);

private:
    // SendText and SendBuf: a string's bytes are not bound by SendBuf's int.
    int SendBytes(const char *bytes, size_t size);
    void OnReadable();
    void OnWritable();
    void FlushPending();
    // An error found inside a call: error event, then close with the
    // disconnect event, then ESocketError if ErrorCode was left set.
    void FailInCall(TErrorEvent kind, int err, const char *api);
    void DisableNotifiers();

    TSocketEventSink *sink_;
    int fd_ = -1;
    AnsiString remoteAddress_;
    QPointer<QSocketNotifier> readNotifier_;
    QPointer<QSocketNotifier> writeNotifier_;
    bool broken_ = false;  // an asynchronous error was reported: no more notices
    bool closing_ = false; // inside CloseWithEvent: no second disconnect event
    AnsiString pending_;
    size_t pendingOffset_ = 0;
    uint64_t bytesReceived_ = 0;
    uint64_t connectionId_ = 0;
};

class TClientSocket : public TComponent, private TSocketEventSink {
public:
    explicit TClientSocket(TComponent *owner);
    ~TClientSocket() override;

    // true: starts a connection attempt (returns at once) unless connected.
    // false: a connected client fires OnDisconnect, then closes; a client
    // that is only connecting is left alone.
    void SetActive(bool active);
    bool Active() const;

    void SetHost(const AnsiString &host);
    AnsiString Host() const { return host_; }
    // The low 16 bits are the TCP port.
    void SetPort(int port);
    int Port() const { return port_; }
    void SetClientType(TClientType type) { clientType_ = type; }
    TClientType ClientType() const { return clientType_; }

    TCustomWinSocket *Socket() const { return socket_.get(); }

    TSocketNotifyEvent OnConnect;
    TSocketNotifyEvent OnDisconnect;
    TSocketNotifyEvent OnRead;
    // Bytes SendText had to queue have all been sent.
    TSocketNotifyEvent OnWrite;
    TSocketErrorEvent OnError;

private:
    void SocketRead(TCustomWinSocket *socket) override;
    void SocketWrite(TCustomWinSocket *socket) override;
    void SocketDisconnect(TCustomWinSocket *socket) override;
    int SocketError(TCustomWinSocket *socket, TErrorEvent kind, int code) override;
    void SocketException() override;

    void StartAttempt();
    void AbandonAttempt();
    void Resolved(unsigned attempt, bool found, uint32_t address, int err, const AnsiString &errText);
    void ConnectFinished(unsigned attempt);
    // The attempt ends with the error event and, for a lookup, a disconnect.
    void AttemptFailed(TErrorEvent kind, int err, const AnsiString &raiseText, bool fireDisconnect);
    template <class F>
    void Guarded(F &&f);

    AnsiString host_;
    int port_ = 0;
    TClientType clientType_ = ctNonBlocking;
    std::unique_ptr<QObject> hub_; // parent of notifiers and lookups
    std::unique_ptr<TCustomWinSocket> socket_;
    int attemptFd_ = -1;
    unsigned attempt_ = 0; // the newest attempt; older results are ignored
    int lookupId_ = -1;
    QPointer<QSocketNotifier> connectNotifier_;
};

// The listening socket and its list of connections.
class TServerWinSocket : public TCustomWinSocket {
public:
    TServerWinSocket() : TCustomWinSocket(nullptr) {}
    // Entry i of the list, 0 the oldest; outside it raises EListError.
    TCustomWinSocket *Connections(int index) const;
    int ActiveConnections() const { return static_cast<int>(connections_.size()); }

private:
    friend class TServerSocket;
    std::vector<TCustomWinSocket *> connections_;
};

class TServerSocket : public TComponent, private TSocketEventSink {
public:
    explicit TServerSocket(TComponent *owner);
    ~TServerSocket() override;

    // true: bind to every local IPv4 address at Port and listen, or raise
    // ESocketError.  false: release every connection, last to first, without
    // events, then stop listening.
    void SetActive(bool active);
    bool Active() const { return listenFd_ >= 0; }
    void SetPort(int port);
    int Port() const { return port_; }
    void SetServerType(TServerType type) { serverType_ = type; }
    TServerType ServerType() const { return serverType_; }

    TServerWinSocket *Socket() const { return listening_.get(); }

    // Descriptors left free for the rest of the program: while fewer would
    // remain, the server takes no connection and peers wait in the listen
    // queue until others close.  kDefaultDescriptorReserve unless set.
    void SetDescriptorReserve(int reserve) { budget_.SetReserve(reserve); }
    int DescriptorReserve() const { return budget_.Reserve(); }
    // False while the server waits for descriptors before it accepts again.
    bool Accepting() const { return Active() && !acceptPaused_; }

    TSocketNotifyEvent OnClientConnect;
    TSocketNotifyEvent OnClientDisconnect;
    TSocketNotifyEvent OnClientRead;
    // Bytes SendText had to queue on a connection have all been sent.
    TSocketNotifyEvent OnClientWrite;
    TSocketErrorEvent OnClientError;

private:
    void SocketRead(TCustomWinSocket *socket) override;
    void SocketWrite(TCustomWinSocket *socket) override;
    void SocketDisconnect(TCustomWinSocket *socket) override;
    int SocketError(TCustomWinSocket *socket, TErrorEvent kind, int code) override;
    void SocketClosed(TCustomWinSocket *socket) override;
    void SocketException() override;

    void AcceptPending();
    // Stops watching the listening socket until descriptors are free again.
    void PauseAccepting();
    void ResumeAcceptingIfRoom();
    void ResumeCheckLater();
    void Release(TCustomWinSocket *socket);
    void ReleaseLater();

    int port_ = 0;
    TServerType serverType_ = stNonBlocking;
    std::unique_ptr<QObject> hub_;
    std::unique_ptr<TServerWinSocket> listening_;
    int listenFd_ = -1;
    QPointer<QSocketNotifier> acceptNotifier_;
    DescriptorBudget budget_;
    SpareDescriptors spares_;
    bool acceptPaused_ = false;
    bool resumeCheckQueued_ = false;
    // A failed accept was shown: no second box until the waiting peers have
    // all been taken or the server restarts.
    bool acceptFailureShown_ = false;
    // While paused: looks again now and then, since descriptors the server
    // does not own may be the ones that free up.
    QTimer *resumeTimer_ = nullptr;
    // Closed connections wait here until the event loop is back, so that a
    // handler further up the stack never holds a freed one.
    std::vector<std::unique_ptr<TCustomWinSocket>> released_;
    bool releaseQueued_ = false;
};
