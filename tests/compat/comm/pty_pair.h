// A pseudo-terminal pair for serial tests: the slave end plays the serial
// device (open it by slavePath(), as a program opens a port), the master end
// plays the equipment at the far end of the cable.  Both ends are raw, so every
// byte value passes unchanged.  Every wait is bounded.
//
//   PtyPair pty;
//   pty.Send("hello");                        // arrives at the port
//   std::string got = pty.Receive(5, 2000);   // what the port sent, up to 2 s
//   pty.CloseMaster();                        // the far end goes away
//
//   ComNameLink link("COM7", pty.slavePath()); // "COM7" now opens this pty
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>

#include "compat/rtl/program_name.h"

class PtyPair {
public:
    PtyPair()
    {
        char name[128];
        if (openpty(&master_, &slave_, name, nullptr, nullptr) != 0)
            throw std::runtime_error("openpty failed");
        slavePath_ = name;
        MakeRaw(master_);
        MakeRaw(slave_);
        fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
        fcntl(master_, F_SETFD, FD_CLOEXEC);
        fcntl(slave_, F_SETFD, FD_CLOEXEC);
    }
    ~PtyPair()
    {
        CloseMaster();
        CloseSlave();
    }
    PtyPair(const PtyPair &) = delete;
    PtyPair &operator=(const PtyPair &) = delete;

    const std::string &slavePath() const { return slavePath_; }
    int master() const { return master_; }
    // The pair's own descriptor of the slave end, for reading its settings back.
    int slave() const { return slave_; }

    void CloseMaster()
    {
        if (master_ >= 0)
            close(master_);
        master_ = -1;
    }
    void CloseSlave()
    {
        if (slave_ >= 0)
            close(slave_);
        slave_ = -1;
    }

    // Writes all of bytes into the master end (towards the port); false if
    // that cannot be done within timeoutMs.
    bool Send(const std::string &bytes, int timeoutMs = 5000)
    {
        const auto deadline = Now() + std::chrono::milliseconds(timeoutMs);
        size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = write(master_, bytes.data() + done, bytes.size() - done);
            if (n > 0) {
                done += static_cast<size_t>(n);
                continue;
            }
            if (n < 0 && errno != EAGAIN && errno != EINTR)
                return false;
            if (!WaitFor(POLLOUT, deadline))
                return false;
        }
        return true;
    }

    // Reads from the master end (what the port sent) until count bytes have
    // come or timeoutMs has passed; returns what came.
    std::string Receive(size_t count, int timeoutMs = 5000)
    {
        const auto deadline = Now() + std::chrono::milliseconds(timeoutMs);
        std::string got;
        char chunk[4096];
        while (got.size() < count) {
            ssize_t n = read(master_, chunk, std::min(sizeof chunk, count - got.size()));
            if (n > 0) {
                got.append(chunk, static_cast<size_t>(n));
                continue;
            }
            if (n < 0 && errno != EAGAIN && errno != EINTR)
                break;
            if (!WaitFor(POLLIN, deadline))
                break;
        }
        return got;
    }

    // Whatever the port has sent so far, without waiting.
    std::string Drain() { return Receive(1 << 20, 0); }

private:
    using Clock = std::chrono::steady_clock;
    static Clock::time_point Now() { return Clock::now(); }

    static void MakeRaw(int fd)
    {
        termios t;
        if (tcgetattr(fd, &t) == 0) {
            cfmakeraw(&t);
            tcsetattr(fd, TCSANOW, &t);
        }
    }

    bool WaitFor(short events, Clock::time_point deadline)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Now()).count();
        if (left <= 0)
            return false;
        pollfd p{master_, events, 0};
        return poll(&p, 1, static_cast<int>(left)) > 0;
    }

    int master_ = -1;
    int slave_ = -1;
    std::string slavePath_;
};

// For its lifetime, XDG_CONFIG_HOME points to a fresh directory whose
// <program>/ports/<comName> links to target, so that CreateFileA(comName)
// opens target.  The previous XDG_CONFIG_HOME comes back afterwards.
class ComNameLink {
public:
    ComNameLink(const std::string &comName, const std::string &target)
    {
        if (const char *old = std::getenv("XDG_CONFIG_HOME"))
            previous_ = old;
        char dir[] = "/tmp/dc-config.XXXXXX";
        if (!mkdtemp(dir))
            throw std::runtime_error("mkdtemp failed");
        root_ = dir;
        mkdir((root_ + "/" + ProgramName()).c_str(), 0700);
        mkdir((root_ + "/" + ProgramName() + "/ports").c_str(), 0700);
        link_ = root_ + "/" + ProgramName() + "/ports/" + comName;
        if (symlink(target.c_str(), link_.c_str()) != 0)
            throw std::runtime_error("symlink failed");
        setenv("XDG_CONFIG_HOME", root_.c_str(), 1);
    }
    ~ComNameLink()
    {
        if (previous_)
            setenv("XDG_CONFIG_HOME", previous_->c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
        unlink(link_.c_str());
        rmdir((root_ + "/" + ProgramName() + "/ports").c_str());
        rmdir((root_ + "/" + ProgramName()).c_str());
        rmdir(root_.c_str());
    }
    ComNameLink(const ComNameLink &) = delete;
    ComNameLink &operator=(const ComNameLink &) = delete;

    const std::string &root() const { return root_; }

private:
    std::optional<std::string> previous_;
    std::string root_;
    std::string link_;
};
