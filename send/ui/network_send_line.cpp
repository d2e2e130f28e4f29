#include "send/ui/network_send_line.h"

#include "compat/scktcomp/scktcomp.h"

std::shared_ptr<NetworkSendLine> NetworkSendLine::ToClient(TClientSocket *client, std::function<void()> onDrained)
{
    return std::shared_ptr<NetworkSendLine>(
        new NetworkSendLine(client, nullptr, client->Socket(), std::move(onDrained)));
}

std::shared_ptr<NetworkSendLine> NetworkSendLine::ToConnection(TServerSocket *server, TCustomWinSocket *connection,
                                                               std::function<void()> onDrained)
{
    return std::shared_ptr<NetworkSendLine>(new NetworkSendLine(nullptr, server, connection, std::move(onDrained)));
}

NetworkSendLine::NetworkSendLine(TClientSocket *client, TServerSocket *server, TCustomWinSocket *connection,
                                 std::function<void()> onDrained)
    : client_(client), server_(server), connection_(connection),
      connectionId_(connection->Connected() ? connection->ConnectionId() : 0), onDrained_(std::move(onDrained))
{
}

TCustomWinSocket *NetworkSendLine::Connection() const
{
    if (connectionId_ == 0)
        return nullptr;
    if (server_) {
        // A connection that left the list may already be freed: look it up
        // before touching it.
        const TServerWinSocket *list = server_->Socket();
        bool listed = false;
        for (int i = 0; i < list->ActiveConnections() && !listed; ++i)
            listed = list->Connections(i) == connection_;
        if (!listed)
            return nullptr;
    }
    if (!connection_->Connected() || connection_->ConnectionId() != connectionId_)
        return nullptr;
    return connection_;
}

void NetworkSendLine::Track()
{
    auto notify = [drained = onDrained_](TObject *, TCustomWinSocket *) {
        if (drained)
            drained();
    };
    if (client_ && !client_->OnWrite)
        client_->OnWrite = notify;
    if (server_ && !server_->OnClientWrite)
        server_->OnClientWrite = notify;
}

void NetworkSendLine::Begin(bool watchDrain)
{
    if (watchDrain)
        Track();
}

bool NetworkSendLine::Alive() { return Connection() != nullptr; }

std::size_t NetworkSendLine::Room()
{
    TCustomWinSocket *connection = Connection();
    if (!connection)
        return 0;
    const std::size_t pending = connection->PendingSendBytes();
    return pending < kQueueBytes ? kQueueBytes - pending : 0;
}

bool NetworkSendLine::Write(const char *bytes, std::size_t count)
{
    // As the send button always did: not connected sends nothing, and a
    // failing send has already been reported by the component's events.
    TCustomWinSocket *connection = Connection();
    if (!connection)
        return false;
    allLeft_ = false;
    // SendBuf counts in int: a whole memo's text goes in pieces that fit.
    constexpr std::size_t kPiece = std::size_t(1) << 30;
    while (count > 0) {
        const std::size_t piece = count < kPiece ? count : kPiece;
        if (connection->SendBuf(bytes, static_cast<int>(piece)) <= 0)
            return false;
        bytes += piece;
        count -= piece;
    }
    return true;
}

bool NetworkSendLine::Drained()
{
    if (TCustomWinSocket *connection = Connection())
        if (connection->PendingSendBytes() == 0)
            allLeft_ = true;
    return allLeft_;
}
