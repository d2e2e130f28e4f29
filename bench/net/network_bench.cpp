// A flood from a loopback TCP peer (a thread writing 4 KiB chunks) into the
// network panel of the real window, and from there into Memo3.  In client
// mode (the default) the panel connects to the peer, which listens on an
// ephemeral port of 127.0.0.1; in server mode the panel listens on 8234 and
// the peer connects to it.  Prints the figures of bench/flood/flood_run.h.
//
//   network_bench KIND [MiB] [client|server]   KIND: log loglf random lines flat
//   network_bench socket [MiB]                 the same log flood with the memo
//                                              left out: what the socket layer costs
//   network_bench clients [count]              many clients of the server (8234)
// Without arguments it runs log, random, socket and clients, each in a
// process of its own so that peaks do not mix.  Default: 64 MiB, 1000 clients.
// With DC_BENCH_LOG_DIR=DIR, Memo3 logs a flood to DIR/network_bench.log.
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include "bench/bench_support.h"
#include "bench/flood/flood_log.h"
#include "bench/flood/flood_run.h"
#include "bench/flood/flood_writer.h"
#include "bench/flood/stream_hash.h"
#include "bench/net/many_clients.h"
#include "compat/scktcomp/scktcomp.h"
#include "compat/vcl/forms.h"
#include "compat/vcl/stdctrls.h"
#include "memo/view/memo.h"
#include "window/form1.h"
#include "window/panel_states.h"

namespace {

constexpr int kServerPort = 8234;

int GiveUpMs(std::size_t total) { return int(std::max<std::size_t>(600000, total / 500)); }

sockaddr_in Loopback(int port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

// A listening socket on an ephemeral port of 127.0.0.1; its port in port.
int ListenEphemeral(int &port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = Loopback(0);
    socklen_t size = sizeof a;
    if (bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || listen(fd, 1) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr *>(&a), &size) != 0) {
        perror("listen");
        close(fd);
        return -1;
    }
    port = ntohs(a.sin_port);
    return fd;
}

// The panel connects as a client; the peer's end of that connection, or -1.
int ConnectPanelToPeer(TForm1 *form)
{
    int port = 0;
    const int listening = ListenEphemeral(port);
    if (listening < 0)
        return -1;
    form->ComboBox2->PickItem(int(NetworkMode::Client));
    form->Edit1->SetText("127.0.0.1");
    form->Edit2->SetText(std::to_string(port));
    form->Button4->Click();
    // The panel may need the event loop to get its connection going.
    QElapsedTimer waited;
    waited.start();
    int peer = -1;
    while (peer < 0 && waited.elapsed() < 10000) {
        QCoreApplication::processEvents();
        pollfd p{listening, POLLIN, 0};
        if (poll(&p, 1, 10) > 0)
            peer = accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
    }
    close(listening);
    return peer;
}

// The panel listens on 8234; the peer's end of a connection to it, or -1.
int ConnectPeerToPanel(TForm1 *form)
{
    form->ComboBox2->PickItem(int(NetworkMode::Server));
    form->Button4->Click();
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in a = Loopback(kServerPort);
    if (connect(fd, reinterpret_cast<const sockaddr *>(&a), sizeof a) != 0) {
        perror("connect to 8234");
        close(fd);
        return -1;
    }
    return fd;
}

int RunFlood(FloodKind kind, std::size_t mib, bool serverMode, bool intoMemo)
{
    const std::size_t total = mib << 20;
    Application->ErrorBoxHook = [](const AnsiString &m) { std::printf("  error box: %s\n", m.c_str()); };
    auto *form = new TForm1(Application);
    form->Show();
    QCoreApplication::processEvents();

    std::printf("network: %s, %zu MiB from a loopback peer in 4096-byte writes, panel in %s mode%s\n",
                FloodKindName(kind), mib, serverMode ? "server (port 8234)" : "client (ephemeral port)",
                intoMemo ? ", into Memo3" : ", socket layer only (the memo left out)");
    std::fflush(stdout);
    const int peer = serverMode ? ConnectPeerToPanel(form) : ConnectPanelToPeer(form);
    if (peer < 0) {
        std::printf("  NO CONNECTION\n");
        return 1;
    }
    fcntl(peer, F_SETFL, fcntl(peer, F_GETFL) | O_NONBLOCK);

    // Counts what reaches the panel's read handler, which does the real work.
    QEventLoop loop;
    uint64_t received = 0;
    StreamHash socketOnly;
    const auto onRead = [&](TObject *sender, TCustomWinSocket *socket, const TSocketNotifyEvent &panelRead) {
        if (intoMemo) {
            panelRead(sender, socket);
        } else {
            const AnsiString bytes = socket->ReceiveText();
            socketOnly.Add(bytes.data(), bytes.size());
        }
        received = socket->BytesReceived();
        if (received >= total)
            QTimer::singleShot(0, &loop, &QEventLoop::quit);
    };
    if (serverMode) {
        const TSocketNotifyEvent panelRead = form->ServerSocket1->OnClientRead;
        form->ServerSocket1->OnClientRead = [=](TObject *s, TCustomWinSocket *c) { onRead(s, c, panelRead); };
    } else {
        const TSocketNotifyEvent panelRead = form->ClientSocket1->OnRead;
        form->ClientSocket1->OnRead = [=](TObject *s, TCustomWinSocket *c) { onRead(s, c, panelRead); };
    }
    QTimer::singleShot(GiveUpMs(total), &loop, &QEventLoop::quit);

    MemoLog *log = nullptr;
    if (intoMemo && !FloodLogFolder().empty() &&
        !(log = StartFloodLog(*form->Memo3, FloodLogFolder(), "network_bench.log")))
        return 1;
    FloodRun run(*form->Memo3, kind, total);
    FloodWriter writer(peer, kind, total);
    int rc = 0;
    if (!RunWrittenFlood(run, writer, loop, received, total)) {
        rc = 1;
    } else if (!intoMemo) {
        const bool intact = socketOnly.Value() == writer.Hash();
        std::printf("  rate          %8.1f MB/s (%.2f s), %s\n", run.MBps(), run.Seconds(),
                    intact ? "intact" : "DIFFERS");
        rc = intact ? 0 : 1;
    } else {
        rc = run.Report(writer.Hash(), "") ? 0 : 1;
        if (log && !ReportFloodLog(*log, writer.Hash()))
            rc = 1;
    }
    close(peer);
    form->ClientSocket1->SetActive(false);
    form->ServerSocket1->SetActive(false);
    delete form;
    return rc;
}

int RunCase(int argc, char **argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    TApplication application(nullptr);
    const std::string which = argv[1];
    const long size = argc > 2 ? std::atol(argv[2]) : 0;
    if (which == "clients")
        return RunManyClients(size > 0 ? int(size) : 1000);
    const std::size_t mib = size > 0 ? std::size_t(size) : 64;
    if (which == "socket")
        return RunFlood(FloodKind::Log, mib, false, false);
    FloodKind kind;
    const std::string mode = argc > 3 ? argv[3] : "client";
    if (!ParseFloodKind(which, kind) || (mode != "client" && mode != "server")) {
        std::fprintf(stderr, "usage: network_bench [log|loglf|random|lines|flat|socket|clients] [MiB|count] "
                             "[client|server]\n");
        return 2;
    }
    return RunFlood(kind, mib, mode == "server", true);
}

} // namespace

int main(int argc, char **argv)
{
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent", 1);
    if (argc > 1)
        return RunCase(argc, argv);
    return RunEachInAChildProcess(argv[0], {{"log"}, {"random"}, {"socket"}, {"clients"}});
}
