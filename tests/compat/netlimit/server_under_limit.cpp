// A TServerSocket in a process whose descriptor limit is lowered, driven by
// a test through its standard input and output:
//   server_under_limit LIMIT RESERVE HOG
// LIMIT: the soft RLIMIT_NOFILE to run under; RESERVE: the server's
// descriptor reserve; HOG 1: every connected client also makes the program
// open one descriptor the server does not know of (closed again when that
// client leaves), as other parts of a program do.
// Prints "port P" once listening, and "box R MESSAGE" for each error box (R:
// whether a descriptor was free to draw it).  Each connected client is sent "hi".  A
// line on the input is answered with
//   state ACCEPTED ACTIVE ACCEPTING BOXES MAXOPEN CANOPEN
// (clients taken so far, connections now, whether the server accepts, error
// boxes shown, the most descriptors open after a connect, and whether the
// program could still open a descriptor now).  End of input ends it.
#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>
#include <memory>

#include <QApplication>
#include <QSocketNotifier>
#include <QWidget>

#include "compat/scktcomp/scktcomp.h"
#include "compat/vcl/forms.h"
#include "tests/support/headless_qt.h"

namespace {

// A port that was free a moment ago.
int freePort()
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
    getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
    close(fd);
    return ntohs(a.sin_port);
}

bool canOpenOne()
{
    const int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    close(fd);
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s LIMIT RESERVE HOG\n", argv[0]);
        return 2;
    }
    const rlim_t wanted = std::strtoul(argv[1], nullptr, 10);
    const int reserve = std::atoi(argv[2]);
    const bool hog = std::atoi(argv[3]) != 0;
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = wanted;
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) {
        std::perror("setrlimit");
        return 2;
    }
    setvbuf(stdout, nullptr, _IOLBF, 0);
    const auto runtimeDir = dctest::PrepareHeadlessQt();

    QApplication qtApplication(argc, argv);
    TApplication application(nullptr);
    int boxes = 0;
    Application->ErrorBoxHook = [&](const AnsiString &message) {
        ++boxes;
        // Whether a descriptor was free to draw the box with.
        std::printf("box %d %s\n", canOpenOne() ? 1 : 0, message.c_str());
    };
    // A window that keeps drawing: the program must stay able to.
    QWidget window;
    window.resize(200, 100);
    window.show();

    int accepted = 0;
    long maxOpen = 0;
    std::map<TCustomWinSocket *, int> hogs;
    TServerSocket server(nullptr);
    server.SetDescriptorReserve(reserve);
    server.OnClientConnect = [&](TObject *, TCustomWinSocket *socket) {
        ++accepted;
        if (hog)
            hogs[socket] = open("/dev/null", O_RDONLY | O_CLOEXEC);
        maxOpen = std::max(maxOpen, OpenDescriptorCount());
        socket->SendText("hi");
    };
    server.OnClientRead = [](TObject *, TCustomWinSocket *socket) { socket->ReceiveText(); };
    server.OnClientDisconnect = [&](TObject *, TCustomWinSocket *socket) {
        const auto it = hogs.find(socket);
        if (it != hogs.end()) {
            if (it->second >= 0)
                close(it->second);
            hogs.erase(it);
        }
    };
    server.SetPort(freePort());
    server.SetActive(true);
    std::printf("port %d\n", server.Port());

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[256];
        const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            input.setEnabled(false);
            QCoreApplication::quit();
            return;
        }
        window.repaint();
        std::printf("state %d %d %d %d %ld %d\n", accepted, server.Socket()->ActiveConnections(),
                    server.Accepting() ? 1 : 0, boxes, maxOpen, canOpenOne() ? 1 : 0);
    });
    const int rc = QApplication::exec();
    server.SetActive(false);
    return rc;
}
