// The client and server socket components against real peers on 127.0.0.1:
// what each operation fires, in which order, with which address, and that
// no byte is lost or reordered either way.
#include <cerrno>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "compat/scktcomp/scktcomp.h"
#include "compat/vcl/forms.h"
#include "tests/support/loopback_peer.h"
#include "tests/support/qt_test_support.h"

using dctest::BoxRecorder;
using dctest::ProcessEventsUntil;
using nettest::PeerConnection;
using nettest::PeerListener;

namespace {

std::string Pattern(size_t size, unsigned seed)
{
    std::string s(size, '\0');
    for (size_t i = 0; i < size; ++i)
        s[i] = static_cast<char>((i * 131 + seed + i / 251) & 0xFF);
    return s;
}

// The events of one component, written as short lines in firing order.
struct EventLog {
    std::vector<std::string> lines;
    std::string received;
    bool zeroErrorCode = true;

    void Add(const std::string &line) { lines.push_back(line); }
};

class ClientSocketTest : public testing::Test {
protected:
    void SetUp() override
    {
        client = new TClientSocket(nullptr);
        client->OnConnect = [this](TObject *, TCustomWinSocket *s) { log.Add("connect " + s->RemoteAddress()); };
        client->OnDisconnect = [this](TObject *, TCustomWinSocket *s) { log.Add("disconnect " + s->RemoteAddress()); };
        client->OnRead = [this](TObject *, TCustomWinSocket *s) { log.received += s->ReceiveText(); };
        client->OnError = [this](TObject *, TCustomWinSocket *, TErrorEvent &kind, int &code) {
            log.Add("error " + std::to_string(kind) + " " + std::to_string(code));
            if (log.zeroErrorCode)
                code = 0;
        };
    }
    void TearDown() override { delete client; }

    // Starts an attempt at 127.0.0.1:port and waits for its first event.
    void ConnectTo(int port)
    {
        client->SetHost("127.0.0.1");
        client->SetPort(port);
        client->SetActive(true);
        ASSERT_TRUE(ProcessEventsUntil([&] { return !log.lines.empty(); }));
    }

    TClientSocket *client = nullptr;
    EventLog log;
    BoxRecorder boxes;
};

TEST_F(ClientSocketTest, ConnectsAndCarriesEveryByteValueBothWays)
{
    PeerListener listener;
    client->SetHost("127.0.0.1");
    client->SetPort(listener.Port());
    client->SetActive(true);
    EXPECT_TRUE(log.lines.empty()) << "the attempt reports from the event loop, not from inside the call";
    EXPECT_TRUE(client->Active());
    ASSERT_TRUE(ProcessEventsUntil([&] { return !log.lines.empty(); }));
    EXPECT_EQ(log.lines, std::vector<std::string>{"connect 127.0.0.1"});
    PeerConnection peer = listener.Accept();
    ASSERT_TRUE(peer.Valid());

    const std::string in = Pattern(3 << 20, 7); // every byte value, zero bytes included
    peer.Send(in);
    ASSERT_TRUE(ProcessEventsUntil([&] { return log.received.size() >= in.size(); }));
    EXPECT_TRUE(log.received == in);

    const std::string out = Pattern(256 * 4, 3);
    EXPECT_EQ(client->Socket()->SendText(out), static_cast<int>(out.size()));
    ASSERT_TRUE(ProcessEventsUntil([&] {
        peer.Poll();
        return peer.Received().size() >= out.size();
    }));
    EXPECT_TRUE(peer.Received() == out);
}

TEST_F(ClientSocketTest, SendsTheKernelDefersAreQueuedAndArriveInOrder)
{
    PeerListener listener;
    ConnectTo(listener.Port());
    PeerConnection peer = listener.Accept();
    // The peer reads nothing until everything has been handed over, so most
    // of it cannot leave at once.  Text and buffers take turns; a buffer is
    // overwritten as soon as SendBuf returns, as a sender reuses its own.
    std::string expected;
    std::string buffer;
    for (unsigned i = 0; i < 256; ++i) {
        const std::string chunk = Pattern(64 * 1024, i);
        if (i % 2 == 0) {
            EXPECT_EQ(client->Socket()->SendText(chunk), static_cast<int>(chunk.size()));
        } else {
            buffer = chunk;
            EXPECT_EQ(client->Socket()->SendBuf(buffer.data(), static_cast<int>(buffer.size())),
                      static_cast<int>(buffer.size()));
            buffer.assign(buffer.size(), 'X');
        }
        expected += chunk;
    }
    EXPECT_GT(client->Socket()->PendingSendBytes(), 0u);
    ASSERT_TRUE(ProcessEventsUntil([&] {
        peer.Poll();
        return peer.Received().size() >= expected.size();
    }));
    EXPECT_TRUE(peer.Received() == expected);
    EXPECT_EQ(client->Socket()->PendingSendBytes(), 0u);
}

TEST_F(ClientSocketTest, WriteFiresOnceWhatWasQueuedHasAllBeenSent)
{
    PeerListener listener;
    ConnectTo(listener.Port());
    PeerConnection peer = listener.Accept();
    int writes = 0;
    size_t pendingAtWrite = SIZE_MAX;
    client->OnWrite = [&](TObject *sender, TCustomWinSocket *s) {
        EXPECT_EQ(sender, client);
        EXPECT_EQ(s, client->Socket());
        ++writes;
        pendingAtWrite = s->PendingSendBytes();
    };
    // What the kernel takes at once owes no notice.
    client->Socket()->SendText("small");
    dctest::ProcessPendingEvents();
    EXPECT_EQ(writes, 0);
    // More than the kernel takes: one notice once the queue has drained.
    const std::string big = Pattern(32 << 20, 5);
    client->Socket()->SendText(big);
    ASSERT_GT(client->Socket()->PendingSendBytes(), 0u);
    ASSERT_TRUE(ProcessEventsUntil([&] {
        peer.Poll();
        return writes > 0;
    }));
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(pendingAtWrite, 0u);
    ASSERT_TRUE(ProcessEventsUntil([&] {
        peer.Poll();
        return peer.Received().size() >= big.size() + 5;
    }));
    EXPECT_TRUE(peer.Received() == "small" + big);
    EXPECT_EQ(writes, 1);
}

TEST_F(ClientSocketTest, EachConnectionHasANumberOfItsOwn)
{
    PeerListener listener;
    ConnectTo(listener.Port());
    const uint64_t first = client->Socket()->ConnectionId();
    EXPECT_NE(first, 0u);
    client->SetActive(false);
    log.lines.clear();
    ConnectTo(listener.Port());
    ASSERT_TRUE(client->Socket()->Connected());
    EXPECT_GT(client->Socket()->ConnectionId(), first);
}

TEST_F(ClientSocketTest, RefusedConnectReportsConnectErrorWithoutDisconnect)
{
    nettest::RefusingPort refusing;
    ConnectTo(refusing.Port());
    dctest::ProcessPendingEvents();
    EXPECT_EQ(log.lines,
              std::vector<std::string>{"error " + std::to_string(eeConnect) + " " + std::to_string(ECONNREFUSED)});
    EXPECT_FALSE(client->Active());
    EXPECT_TRUE(boxes.errors.empty());
}

TEST_F(ClientSocketTest, ErrorCodeLeftSetRaisesIntoTheErrorBox)
{
    struct Case {
        const char *what;
        bool emptyHost;
        std::string message;
    };
    const Case cases[] = {
        {"refused", false, "Asynchronous socket error " + std::to_string(ECONNREFUSED)},
        {"empty host", true, "No address specified"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        log = EventLog();
        log.zeroErrorCode = false;
        boxes.errors.clear();
        nettest::RefusingPort refusing;
        client->SetHost(c.emptyHost ? "" : "127.0.0.1");
        client->SetPort(refusing.Port());
        if (c.emptyHost) {
            // Raised out of the activation itself, after both events.
            try {
                client->SetActive(true);
                ADD_FAILURE() << "no exception";
            } catch (const ESocketError &e) {
                EXPECT_EQ(e.Message(), c.message);
            }
            EXPECT_EQ(log.lines.size(), 2u);
        } else {
            client->SetActive(true);
            ASSERT_TRUE(ProcessEventsUntil([&] { return !boxes.errors.empty(); }));
            EXPECT_EQ(boxes.errors, std::vector<AnsiString>{c.message});
        }
        EXPECT_FALSE(client->Active());
    }
}

TEST_F(ClientSocketTest, ExceptionLeavingAHandlerGoesToTheErrorBoxAndTheClientRunsOn)
{
    PeerListener listener;
    client->OnConnect = [](TObject *, TCustomWinSocket *) { throw Exception("handler failed"); };
    client->SetHost("127.0.0.1");
    client->SetPort(listener.Port());
    client->SetActive(true);
    ASSERT_TRUE(ProcessEventsUntil([&] { return !boxes.errors.empty(); }));
    EXPECT_EQ(boxes.errors, std::vector<AnsiString>{"handler failed"});
    EXPECT_TRUE(client->Active());
    PeerConnection peer = listener.Accept();
    peer.Send("after");
    ASSERT_TRUE(ProcessEventsUntil([&] { return log.received.size() >= 5; }));
    EXPECT_EQ(log.received, "after");
}

TEST_F(ClientSocketTest, EmptyHostFiresLookupErrorThenDisconnectInsideTheCall)
{
    client->SetHost("");
    client->SetPort(1);
    client->SetActive(true);
    EXPECT_EQ(log.lines, (std::vector<std::string>{
                             "error " + std::to_string(eeLookup) + " " + std::to_string(EDESTADDRREQ), "disconnect "}));
    EXPECT_FALSE(client->Active());
}

TEST_F(ClientSocketTest, FailedLookupFiresLookupErrorThenDisconnectWithoutAddress)
{
    client->SetHost("no-such-host.invalid");
    client->SetPort(1);
    client->SetActive(true);
    ASSERT_TRUE(ProcessEventsUntil([&] { return log.lines.size() >= 2; }, std::chrono::seconds(30)));
    ASSERT_EQ(log.lines.size(), 2u);
    EXPECT_EQ(log.lines[0].rfind("error " + std::to_string(eeLookup) + " ", 0), 0u) << log.lines[0];
    EXPECT_EQ(log.lines[1], "disconnect ");
}

TEST_F(ClientSocketTest, PeerCloseDeliversItsLastBytesThenDisconnectWithAddress)
{
    PeerListener listener;
    ConnectTo(listener.Port());
    PeerConnection peer = listener.Accept();
    peer.Send("last words\r\n");
    peer.Close();
    ASSERT_TRUE(ProcessEventsUntil([&] { return log.lines.size() >= 2; }));
    EXPECT_EQ(log.received, "last words\r\n");
    EXPECT_EQ(log.lines, (std::vector<std::string>{"connect 127.0.0.1", "disconnect 127.0.0.1"}));
    EXPECT_FALSE(client->Active());
    EXPECT_EQ(client->Socket()->RemoteAddress(), "");
}

TEST_F(ClientSocketTest, ResetIsAnErrorThatKeepsTheConnectionUntilASendFails)
{
    PeerListener listener;
    ConnectTo(listener.Port());
    PeerConnection peer = listener.Accept();
    peer.Reset();
    ASSERT_TRUE(ProcessEventsUntil([&] { return log.lines.size() >= 2; }));
    dctest::ProcessPendingEvents();
    EXPECT_EQ(log.lines, (std::vector<std::string>{"connect 127.0.0.1", "error " + std::to_string(eeDisconnect) + " " +
                                                                            std::to_string(ECONNRESET)}));
    EXPECT_TRUE(client->Active());
    EXPECT_EQ(client->Socket()->RemoteAddress(), "127.0.0.1");

    // The send that fails reports, then closes with the address still readable.
    EXPECT_EQ(client->Socket()->SendText("x"), -1);
    ASSERT_EQ(log.lines.size(), 4u);
    EXPECT_EQ(log.lines[2].rfind("error " + std::to_string(eeSend) + " ", 0), 0u) << log.lines[2];
    EXPECT_EQ(log.lines[3], "disconnect 127.0.0.1");
    EXPECT_FALSE(client->Active());
}

TEST_F(ClientSocketTest, DeactivationFiresDisconnectInsideWhileAddressIsReadable)
{
    PeerListener listener;
    ConnectTo(listener.Port());
    PeerConnection peer = listener.Accept();
    client->SetActive(false);
    EXPECT_EQ(log.lines, (std::vector<std::string>{"connect 127.0.0.1", "disconnect 127.0.0.1"}));
    EXPECT_FALSE(client->Active());
    ASSERT_TRUE(ProcessEventsUntil([&] {
        peer.Poll();
        return peer.PeerClosed();
    }));
    // Inactive: a second deactivation and a send do nothing.
    client->SetActive(false);
    EXPECT_EQ(client->Socket()->SendText("x"), 0);
    EXPECT_EQ(log.lines.size(), 2u);
}

TEST_F(ClientSocketTest, DeactivationLeavesARunningAttemptAlone)
{
    PeerListener listener;
    client->SetHost("127.0.0.1");
    client->SetPort(listener.Port());
    client->SetActive(true);
    client->SetActive(false);
    ASSERT_TRUE(ProcessEventsUntil([&] { return !log.lines.empty(); }));
    EXPECT_EQ(log.lines, std::vector<std::string>{"connect 127.0.0.1"});
}

TEST_F(ClientSocketTest, NewestOfTwoAttemptsIsTheOneThatReports)
{
    PeerListener listener;
    nettest::RefusingPort refusing;
    client->SetHost("127.0.0.1");
    client->SetPort(refusing.Port());
    client->SetActive(true);
    client->SetPort(listener.Port());
    client->SetActive(true);
    ASSERT_TRUE(ProcessEventsUntil([&] { return !log.lines.empty(); }));
    dctest::ProcessPendingEvents();
    EXPECT_EQ(log.lines, std::vector<std::string>{"connect 127.0.0.1"});
}

TEST_F(ClientSocketTest, PortUsesItsLow16Bits)
{
    PeerListener listener;
    ConnectTo(listener.Port() + 65536);
    EXPECT_EQ(log.lines, std::vector<std::string>{"connect 127.0.0.1"});
}

TEST_F(ClientSocketTest, HostAndPortRefuseChangesWhileConnected)
{
    PeerListener listener;
    ConnectTo(listener.Port());
    for (auto change : {std::function<void()>([&] { client->SetHost("localhost"); }),
                        std::function<void()>([&] { client->SetPort(1); })}) {
        try {
            change();
            ADD_FAILURE() << "no exception";
        } catch (const ESocketError &e) {
            EXPECT_EQ(e.Message(), "Can't change value while socket is active");
        }
    }
    EXPECT_EQ(client->Host(), "127.0.0.1");
    EXPECT_EQ(client->Port(), listener.Port());
}

class ServerSocketTest : public testing::Test {
protected:
    void SetUp() override
    {
        server = new TServerSocket(nullptr);
        server->OnClientConnect = [this](TObject *, TCustomWinSocket *s) {
            log.Add("connect " + s->RemoteAddress());
            accepted.push_back(s);
        };
        server->OnClientDisconnect = [this](TObject *, TCustomWinSocket *s) {
            log.Add("disconnect " + s->RemoteAddress());
        };
        server->OnClientRead = [this](TObject *, TCustomWinSocket *s) { log.received += s->ReceiveText(); };
        server->OnClientError = [this](TObject *, TCustomWinSocket *, TErrorEvent &kind, int &code) {
            log.Add("error " + std::to_string(kind) + " " + std::to_string(code));
            code = 0;
        };
        server->SetPort(port);
        server->SetActive(true);
    }
    void TearDown() override { delete server; }

    PeerConnection Join()
    {
        PeerConnection peer = PeerConnection::Connect(port);
        const size_t before = accepted.size();
        EXPECT_TRUE(ProcessEventsUntil([&] { return accepted.size() > before; }));
        return peer;
    }

    // Reserved for the fixture's life (the server binds it with SO_REUSEADDR).
    nettest::RefusingPort reserved;
    const int port = reserved.Port();
    TServerSocket *server = nullptr;
    EventLog log;
    std::vector<TCustomWinSocket *> accepted;
    BoxRecorder boxes;
};

TEST_F(ServerSocketTest, ConnectionsAreListedOldestFirst)
{
    std::vector<PeerConnection> peers;
    for (int i = 0; i < 3; ++i)
        peers.push_back(Join());
    ASSERT_EQ(server->Socket()->ActiveConnections(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(server->Socket()->Connections(i), accepted[static_cast<size_t>(i)]);
    EXPECT_EQ(accepted[0]->RemoteAddress(), "127.0.0.1");
    for (int bad : {3, -1}) {
        try {
            server->Socket()->Connections(bad);
            ADD_FAILURE() << "no exception for " << bad;
        } catch (const EListError &e) {
            EXPECT_EQ(e.Message(), "List index out of bounds (" + std::to_string(bad) + ")");
        }
    }
    // What goes to entry 0 reaches the oldest peer only.
    server->Socket()->Connections(0)->SendText("to the first");
    ASSERT_TRUE(ProcessEventsUntil([&] {
        peers[0].Poll();
        return peers[0].Received().size() >= 12;
    }));
    dctest::ProcessPendingEvents();
    peers[1].Poll();
    peers[2].Poll();
    EXPECT_EQ(peers[0].Received(), "to the first");
    EXPECT_EQ(peers[1].Received(), "");
    EXPECT_EQ(peers[2].Received(), "");
}

TEST_F(ServerSocketTest, ClientWriteFiresForTheConnectionWhoseQueueDrained)
{
    PeerConnection quiet = Join();
    PeerConnection busy = Join();
    std::vector<TCustomWinSocket *> written;
    server->OnClientWrite = [&](TObject *sender, TCustomWinSocket *s) {
        EXPECT_EQ(sender, server);
        written.push_back(s);
    };
    EXPECT_NE(accepted[0]->ConnectionId(), accepted[1]->ConnectionId());
    const std::string big = Pattern(32 << 20, 9);
    accepted[1]->SendText(big);
    ASSERT_GT(accepted[1]->PendingSendBytes(), 0u);
    ASSERT_TRUE(ProcessEventsUntil([&] {
        busy.Poll();
        return busy.Received().size() >= big.size();
    }));
    dctest::ProcessPendingEvents();
    EXPECT_EQ(written, std::vector<TCustomWinSocket *>{accepted[1]});
    EXPECT_TRUE(busy.Received() == big);
}

TEST_F(ServerSocketTest, ClosingPeerFiresDisconnectAndLeavesTheList)
{
    PeerConnection first = Join();
    PeerConnection second = Join();
    first.Send("from the first");
    first.Close();
    ASSERT_TRUE(ProcessEventsUntil([&] { return log.lines.size() >= 3; }));
    EXPECT_EQ(log.received, "from the first");
    EXPECT_EQ(log.lines.back(), "disconnect 127.0.0.1");
    ASSERT_EQ(server->Socket()->ActiveConnections(), 1);
    EXPECT_EQ(server->Socket()->Connections(0), accepted[1]);
    second.Send("still here");
    ASSERT_TRUE(ProcessEventsUntil([&] { return log.received.size() >= 24; }));
    EXPECT_EQ(log.received, "from the firststill here");
}

TEST_F(ServerSocketTest, DeactivationDropsEveryConnectionWithoutEvents)
{
    PeerConnection first = Join();
    PeerConnection second = Join();
    const size_t events = log.lines.size();
    server->SetActive(false);
    EXPECT_FALSE(server->Active());
    EXPECT_EQ(server->Socket()->ActiveConnections(), 0);
    EXPECT_EQ(server->Socket()->RemoteAddress(), "");
    ASSERT_TRUE(ProcessEventsUntil([&] {
        first.Poll();
        second.Poll();
        return first.PeerClosed() && second.PeerClosed();
    }));
    EXPECT_EQ(log.lines.size(), events);
    // The port is free again at once.
    server->SetActive(true);
    EXPECT_TRUE(server->Active());
    PeerConnection third = Join();
    EXPECT_EQ(server->Socket()->ActiveConnections(), 1);
}

TEST_F(ServerSocketTest, PortHeldElsewhereFailsTheActivation)
{
    server->SetActive(false);
    PeerListener holder(port);
    try {
        server->SetActive(true);
        ADD_FAILURE() << "no exception";
    } catch (const ESocketError &e) {
        EXPECT_EQ(e.Message(), "Windows socket error: Address already in use (98), on API 'bind'");
    }
    EXPECT_FALSE(server->Active());
}

TEST_F(ServerSocketTest, PortChangeWhileActiveIsRefused)
{
    server->SetPort(port); // the same value: nothing to refuse
    EXPECT_THROW(server->SetPort(port + 1), ESocketError);
    EXPECT_EQ(server->Port(), port);
}

TEST_F(ServerSocketTest, ResetPeerIsReportedAndSendToItThenCloses)
{
    PeerConnection peer = Join();
    peer.Reset();
    ASSERT_TRUE(ProcessEventsUntil([&] { return log.lines.size() >= 2; }));
    EXPECT_EQ(log.lines[1], "error " + std::to_string(eeDisconnect) + " " + std::to_string(ECONNRESET));
    ASSERT_EQ(server->Socket()->ActiveConnections(), 1);
    server->Socket()->Connections(0)->SendText("x");
    ASSERT_EQ(log.lines.size(), 4u);
    EXPECT_EQ(log.lines[3], "disconnect 127.0.0.1");
    EXPECT_EQ(server->Socket()->ActiveConnections(), 0);
    dctest::ProcessPendingEvents(); // the released connection is freed here
}

} // namespace
