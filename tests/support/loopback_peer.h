// The far ends that the network tests talk to: plain blocking-free POSIX
// sockets on 127.0.0.1, driven from the test thread between event-loop turns.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace nettest {

// One TCP connection seen from the peer's side.
class PeerConnection {
public:
    PeerConnection() = default;
    explicit PeerConnection(int fd);
    ~PeerConnection();
    PeerConnection(PeerConnection &&other) noexcept;
    PeerConnection &operator=(PeerConnection &&other) noexcept;

    // Connects to 127.0.0.1:port; an invalid connection when refused.
    static PeerConnection Connect(int port);

    bool Valid() const { return fd_ >= 0; }
    // Writes all of data (blocking).
    void Send(const std::string &data);
    // Appends what has arrived (at most `most` bytes) to Received(); notes
    // an orderly close or error.
    void Poll(size_t most = SIZE_MAX);
    // A reader that holds little in the kernel, so that a sender meets its
    // pace soon (SO_RCVBUF; the kernel doubles it).
    void ShrinkReceiveBuffer(int bytes);
    const std::string &Received() const { return received_; }
    // What has arrived, handed over and forgotten (for long streams).
    std::string TakeReceived() { return std::exchange(received_, std::string()); }
    bool PeerClosed() const { return peerClosed_; } // end of stream seen
    // An orderly close (FIN).
    void Close();
    // An abortive close (RST): SO_LINGER with a zero time-out.
    void Reset();
    int LocalPort() const;

private:
    int fd_ = -1;
    std::string received_;
    bool peerClosed_ = false;
};

// A listening socket on 127.0.0.1.
class PeerListener {
public:
    explicit PeerListener(int port = 0);
    ~PeerListener();
    int Port() const { return port_; }
    // The next pending connection, or an invalid one.
    PeerConnection Accept();

private:
    int fd_ = -1;
    int port_ = 0;
};

// Holds a bound but not listening socket (SO_REUSEADDR): a connect to its
// port is refused, and no other program can take the port meanwhile, while a
// server under test that sets SO_REUSEADDR can still listen on it.
class RefusingPort {
public:
    RefusingPort();
    ~RefusingPort();
    int Port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

} // namespace nettest
