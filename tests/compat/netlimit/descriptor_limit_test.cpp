// The server under a descriptor limit much smaller than its crowd of
// clients: it keeps a reserve of descriptors, its event loop keeps answering,
// the clients that wait are taken as others leave, and a failed accept shows
// one box, not one per waiting client.  The server runs in a child process
// with a lowered limit (server_under_limit); the clients live here.
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kLimit = 256;
constexpr int kClients = 400;
// Bound of every wait: generous, since it only matters when the test fails.
constexpr auto kWaitBound = std::chrono::seconds(60);

struct State {
    int accepted = 0, active = 0, accepting = 0, boxes = 0;
    long maxOpen = 0;
    int canOpen = 0;
};

// The child: started with pipes on its standard input and output.
class ServerProcess {
public:
    ServerProcess(int reserve, bool hog)
    {
        int in[2], out[2];
        EXPECT_EQ(pipe2(in, O_CLOEXEC), 0);
        EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        const std::string limit = std::to_string(kLimit), reserveText = std::to_string(reserve);
        char *argv[] = {const_cast<char *>(SERVER_UNDER_LIMIT), const_cast<char *>(limit.c_str()),
                        const_cast<char *>(reserveText.c_str()), const_cast<char *>(hog ? "1" : "0"), nullptr};
        EXPECT_EQ(posix_spawn(&pid_, SERVER_UNDER_LIMIT, &actions, nullptr, argv, environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        close(out[1]);
        toChild_ = in[1];
        fromChild_ = out[0];
    }
    ~ServerProcess()
    {
        close(toChild_); // end of input ends the child
        close(fromChild_);
        if (pid_ > 0) {
            int status = 0;
            const auto deadline = Clock::now() + kWaitBound;
            while (waitpid(pid_, &status, WNOHANG) == 0) {
                if (Clock::now() > deadline) {
                    kill(pid_, SIGKILL);
                    waitpid(pid_, &status, 0);
                    break;
                }
                poll(nullptr, 0, 10);
            }
        }
    }

    // The next line of the child's output; nullopt when it ended or the bound
    // passed.  "box ..." lines are counted into boxLines.
    std::optional<std::string> line()
    {
        const auto deadline = Clock::now() + kWaitBound;
        for (;;) {
            const size_t end = buffer_.find('\n');
            if (end != std::string::npos) {
                std::string l = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                if (l.rfind("box ", 0) == 0) {
                    ++boxLines;
                    if (l.rfind("box 1 ", 0) != 0)
                        ++boxesWithoutRoom;
                    continue;
                }
                return l;
            }
            pollfd p{fromChild_, POLLIN, 0};
            const int left =
                int(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
            if (left <= 0 || poll(&p, 1, left) <= 0)
                return std::nullopt;
            char chunk[4096];
            const ssize_t n = read(fromChild_, chunk, sizeof chunk);
            if (n <= 0)
                return std::nullopt;
            buffer_.append(chunk, size_t(n));
        }
    }

    int port()
    {
        const auto l = line();
        int p = 0;
        if (!l || std::sscanf(l->c_str(), "port %d", &p) != 1)
            ADD_FAILURE() << "no port from the server: " << l.value_or("(nothing)");
        return p;
    }

    // Asks and waits for the answer: the child's event loop has run.
    std::optional<State> state()
    {
        if (write(toChild_, "?\n", 2) != 2)
            return std::nullopt;
        const auto l = line();
        State s;
        if (!l || std::sscanf(l->c_str(), "state %d %d %d %d %ld %d", &s.accepted, &s.active, &s.accepting, &s.boxes,
                              &s.maxOpen, &s.canOpen) != 6) {
            ADD_FAILURE() << "no state from the server: " << l.value_or("(nothing)");
            return std::nullopt;
        }
        return s;
    }

    int boxLines = 0;
    int boxesWithoutRoom = 0; // boxes shown with no descriptor left to draw them

private:
    pid_t pid_ = -1;
    int toChild_ = -1, fromChild_ = -1;
    std::string buffer_;
};

int connectTo(int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// The clients of one run; a client is served once it has read the server's
// greeting.
class Crowd {
public:
    explicit Crowd(int port)
    {
        for (int i = 0; i < kClients; ++i) {
            const int fd = connectTo(port);
            EXPECT_GE(fd, 0) << "client " << i << ": " << std::strerror(errno);
            fds_.push_back(fd);
        }
    }
    ~Crowd()
    {
        for (int fd : fds_)
            if (fd >= 0)
                close(fd);
    }

    // Waits until some client still open has been greeted; closes every
    // greeted one and returns how many.  0 when none was within the bound.
    int closeGreeted()
    {
        const auto deadline = Clock::now() + kWaitBound;
        for (;;) {
            std::vector<pollfd> set;
            for (int fd : fds_)
                if (fd >= 0)
                    set.push_back({fd, POLLIN, 0});
            if (set.empty())
                return 0;
            const int left =
                int(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
            if (left <= 0 || poll(set.data(), set.size(), left) <= 0)
                return 0;
            int closed = 0;
            for (const pollfd &p : set) {
                if (!(p.revents & POLLIN))
                    continue;
                char greeting[2];
                EXPECT_EQ(recv(p.fd, greeting, 2, MSG_WAITALL), 2);
                close(p.fd);
                for (int &fd : fds_)
                    if (fd == p.fd)
                        fd = -1;
                ++closed;
            }
            if (closed)
                return closed;
        }
    }

private:
    std::vector<int> fds_;
};

// Asks until pred holds; every answer shows the child's loop still runs.
std::optional<State> askUntil(ServerProcess &server, const std::function<bool(const State &)> &pred)
{
    const auto deadline = Clock::now() + kWaitBound;
    while (Clock::now() < deadline) {
        const auto s = server.state();
        if (!s)
            return std::nullopt;
        if (pred(*s))
            return s;
        poll(nullptr, 0, 5);
    }
    return std::nullopt;
}

class DescriptorLimit : public testing::Test {
protected:
    void SetUp() override
    {
        // This process holds every client: it needs more than the server may.
        rlimit limit{};
        getrlimit(RLIMIT_NOFILE, &limit);
        if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < rlim_t(kClients + 64))
            GTEST_SKIP() << "the hard descriptor limit is too low for " << kClients << " clients";
        if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < rlim_t(kClients + 64)) {
            limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, kClients * 2);
            ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
        }
    }

    // Serves every client: each round closes the greeted ones, so that the
    // server can take those still waiting.  Returns the last state.
    State serveEveryone(ServerProcess &server, Crowd &crowd)
    {
        int served = 0;
        while (served < kClients) {
            const int closed = crowd.closeGreeted();
            if (closed == 0) {
                ADD_FAILURE() << "no client served within the bound; " << served << " served so far";
                break;
            }
            served += closed;
            const auto s = server.state();
            if (!s)
                break;
        }
        EXPECT_EQ(served, kClients);
        const auto last = askUntil(server, [](const State &s) { return s.accepted == kClients && s.active == 0; });
        EXPECT_TRUE(last.has_value());
        return last.value_or(State{});
    }
};

TEST_F(DescriptorLimit, TheServerKeepsItsReserveAndTakesTheWaitingClientsLater)
{
    const int reserve = 64;
    ServerProcess server(reserve, false);
    const int port = server.port();
    ASSERT_GT(port, 0);
    Crowd crowd(port);

    // The server stops short of its limit and still answers.
    const auto paused = askUntil(server, [](const State &s) { return s.accepting == 0; });
    ASSERT_TRUE(paused.has_value()) << "the server never stopped accepting";
    EXPECT_GT(paused->accepted, 0);
    EXPECT_LT(paused->accepted, kClients);
    EXPECT_LE(paused->maxOpen, kLimit - reserve);
    EXPECT_EQ(paused->canOpen, 1) << "no descriptor left for the window";
    EXPECT_EQ(paused->boxes, 0);

    const State last = serveEveryone(server, crowd);
    EXPECT_EQ(last.accepting, 1);
    EXPECT_LE(last.maxOpen, kLimit - reserve);
    EXPECT_EQ(last.boxes, 0);
    EXPECT_EQ(server.boxLines, 0);
}

TEST_F(DescriptorLimit, AFailedAcceptShowsOneBoxAndTheServerRunsOn)
{
    // Descriptors the server does not know of run the process out before
    // its own count says so: accept itself fails.
    ServerProcess server(0, true);
    const int port = server.port();
    ASSERT_GT(port, 0);
    Crowd crowd(port);

    const auto failed = askUntil(server, [](const State &s) { return s.boxes > 0 && s.accepting == 0; });
    ASSERT_TRUE(failed.has_value()) << "accept never failed";
    EXPECT_LT(failed->accepted, kClients);

    const State last = serveEveryone(server, crowd);
    EXPECT_EQ(last.boxes, 1);
    EXPECT_EQ(last.accepting, 1);
    EXPECT_EQ(server.boxLines, 1);
    EXPECT_EQ(server.boxesWithoutRoom, 0);
}

} // namespace
