// A pseudo-terminal as the line between two ends: our engine on the master
// (non-blocking), a program or a second engine on the slave.  Both ends are
// raw, so every byte value passes unchanged.  The line keeps its own
// descriptor of the slave, so that a program that closes its end (lrzsz
// exits) does not hang the line up under bytes still to be read.
#pragma once

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

namespace transfertest {

class PtyLine {
public:
    PtyLine()
    {
        char name[128];
        if (::openpty(&master_, &slave_, name, nullptr, nullptr) != 0)
            throw std::runtime_error("openpty failed");
        slavePath_ = name;
        MakeRaw(master_);
        MakeRaw(slave_);
        ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
        ::fcntl(master_, F_SETFD, FD_CLOEXEC);
        ::fcntl(slave_, F_SETFD, FD_CLOEXEC);
    }
    ~PtyLine()
    {
        CloseMaster();
        if (slave_ >= 0)
            ::close(slave_);
    }
    PtyLine(const PtyLine &) = delete;
    PtyLine &operator=(const PtyLine &) = delete;

    int Master() const { return master_; }
    int Slave() const { return slave_; }
    const std::string &SlavePath() const { return slavePath_; }

    // The slave end opened again, non-blocking, as a program opens a serial
    // port; the caller closes it.
    int OpenSlave() const
    {
        const int fd = ::open(slavePath_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0)
            MakeRaw(fd);
        return fd;
    }

    // The device goes away: the master end closes.
    void CloseMaster()
    {
        if (master_ >= 0)
            ::close(master_);
        master_ = -1;
    }

    static void MakeRaw(int fd)
    {
        termios t;
        if (::tcgetattr(fd, &t) == 0) {
            ::cfmakeraw(&t);
            ::tcsetattr(fd, TCSANOW, &t);
        }
    }

private:
    int master_ = -1;
    int slave_ = -1;
    std::string slavePath_;
};

} // namespace transfertest
