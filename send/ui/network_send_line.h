// A TCP connection as a line to send on: bytes go to the connection's
// SendBuf (whatever the kernel does not take waits in the socket's queue),
// and the component's write event says when that queue has drained.  A line
// stands for the connection it was made for: once that one has ended, the
// line is dead, even if the component connects again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "send/core/send_line.h"

class TClientSocket;
class TServerSocket;
class TCustomWinSocket;

class NetworkSendLine : public SendLine {
public:
    // How much may wait in the socket's queue before the sender waits for it.
    static constexpr std::size_t kQueueBytes = 256 * 1024;

    // The client's connection (connected or not); onDrained is called when
    // its queue has drained, once a send has asked about it.
    static std::shared_ptr<NetworkSendLine> ToClient(TClientSocket *client, std::function<void()> onDrained);
    // One of the server's connections.
    static std::shared_ptr<NetworkSendLine> ToConnection(TServerSocket *server, TCustomWinSocket *connection,
                                                         std::function<void()> onDrained);

    void Begin(bool watchDrain) override;
    bool Alive() override;
    std::size_t Room() override;
    bool Write(const char *bytes, std::size_t count) override;
    bool Drained() override;

private:
    NetworkSendLine(TClientSocket *client, TServerSocket *server, TCustomWinSocket *connection,
                    std::function<void()> onDrained);
    // The connection, while it is the one the line was made for.
    TCustomWinSocket *Connection() const;
    // Takes over the component's write event the first time a send needs it.
    void Track();

    TClientSocket *client_;
    TServerSocket *server_;
    TCustomWinSocket *connection_;
    uint64_t connectionId_;
    std::function<void()> onDrained_;
    bool allLeft_ = true; // everything written was seen to leave the socket's queue
};
