// Closing the window deactivates the client socket, then the server socket:
// the client's peer sees the connection end and the server's port is free.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "compat/scktcomp/scktcomp.h"
#include "tests/support/qt_test_support.h"
#include "window/form1.h"

namespace {

// A loopback listener on a port of the system's choice.
struct Listener {
    Listener()
    {
        fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
        listen(fd, 5);
        socklen_t len = sizeof a;
        getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
        port = ntohs(a.sin_port);
    }
    ~Listener() { close(fd); }
    int fd;
    int port;
};

// A port of the system's choice, bound but not listening while it lives: no
// other program takes it, and a server that sets SO_REUSEADDR can listen on it.
struct ReservedPort {
    ReservedPort()
    {
        fd = socket(AF_INET, SOCK_STREAM, 0);
        const int on = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
        socklen_t len = sizeof a;
        getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
        port = ntohs(a.sin_port);
    }
    ~ReservedPort() { close(fd); }
    int fd;
    int port;
};

bool readable(int fd, int timeoutMs)
{
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, timeoutMs) == 1;
}

bool connects(int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(uint16_t(port));
    const bool ok = connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
    close(fd);
    return ok;
}

TEST(FormClose, ClosesTheClientConnectionAndStopsTheServer)
{
    dctest::BoxRecorder boxes;
    TForm1 *form = new TForm1(Application);
    form->Show();

    Listener peer;
    form->ClientSocket1->SetHost("127.0.0.1");
    form->ClientSocket1->SetPort(peer.port);
    form->ClientSocket1->SetActive(true);
    ASSERT_TRUE(dctest::ProcessEventsUntil([&] { return readable(peer.fd, 0); }));
    const int accepted = accept(peer.fd, nullptr, nullptr);
    ASSERT_GE(accepted, 0);
    ASSERT_TRUE(dctest::ProcessEventsUntil([&] { return form->ClientSocket1->Socket()->Connected(); }));

    ReservedPort reserved;
    const int serverPort = reserved.port;
    form->ServerSocket1->SetPort(serverPort);
    form->ServerSocket1->SetActive(true);
    ASSERT_TRUE(form->ServerSocket1->Active());
    ASSERT_TRUE(connects(serverPort));

    form->Close();

    EXPECT_FALSE(form->ClientSocket1->Socket()->Connected());
    EXPECT_FALSE(form->ServerSocket1->Active());
    ASSERT_TRUE(readable(accepted, 20000)) << "the client's peer sees no end of the connection";
    char byte;
    EXPECT_EQ(read(accepted, &byte, 1), 0);
    EXPECT_FALSE(connects(serverPort)) << "the server still listens";
    EXPECT_TRUE(boxes.errors.empty());
    close(accepted);
    delete form;
}

} // namespace
