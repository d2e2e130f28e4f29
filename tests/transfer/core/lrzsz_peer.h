// An lrzsz program (sx, sb, rx, rb) as the far end of a line, run as a black
// box: stdin and stdout on the line's slave end, its own working folder,
// stderr kept for a failure's message.
//
// lrzsz empties its terminal's input right after each answer it sends
// (TCIFLUSH) and both queues as it exits (TCIOFLUSH).  On a serial line the
// answer takes a while on the wire, so nothing of the peer's reply has
// arrived yet; on a pseudo-terminal the reply can be there within
// microseconds and is thrown away, and lrzsz then sits out its time-outs
// (10 s and more).  That, not the pseudo-terminal, is what made lrzsz look
// paced at 6-10 KB/s and what hangs a run now and then.  The child is
// therefore started under a seccomp filter that turns TCFLSH into a no-op,
// as a line's own delay would; nothing else of lrzsz is touched.
#pragma once

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/wait_until.h"
#include "tests/transfer/core/temp_folder.h"

namespace transfertest {

class LrzszPeer {
public:
    // Starts argv[0] (looked up in PATH) in folder with slave as its
    // terminal and its stderr into the file stderrPath.
    LrzszPeer(const std::vector<std::string> &argv, const std::string &folder, int slave, std::string stderrPath)
        : stderrPath_(std::move(stderrPath))
    {
        std::vector<char *> args;
        for (const std::string &arg : argv)
            args.push_back(const_cast<char *>(arg.c_str()));
        args.push_back(nullptr);
        const int err = ::open(stderrPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        pid_ = ::fork();
        if (pid_ == 0) {
            // Only async-signal-safe calls from here to exec.  It dies with
            // us, so that a test that crashes leaves no peer behind.
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            ::setsid();
            ::dup2(slave, 0);
            ::dup2(slave, 1);
            if (err >= 0)
                ::dup2(err, 2);
            if (::chdir(folder.c_str()) != 0 || !IgnoreFlushes())
                ::_exit(126);
            ::execvp(args[0], args.data());
            ::_exit(127);
        }
        if (err >= 0)
            ::close(err);
    }
    ~LrzszPeer()
    {
        if (!status_ && pid_ > 0) {
            ::kill(pid_, SIGKILL);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
    }
    LrzszPeer(const LrzszPeer &) = delete;
    LrzszPeer &operator=(const LrzszPeer &) = delete;

    pid_t Pid() const { return pid_; }

    // Its exit status (as waitpid gives it) once it has ended, waiting at
    // most timeout; nullopt while it still runs.
    std::optional<int> WaitExit(std::chrono::milliseconds timeout = dctest::kWaitTimeout)
    {
        dctest::WaitUntil([this] { return Reap(); }, timeout);
        return status_;
    }
    bool Running() { return !Reap(); }

    // The CPU time it used (user and system), once it has ended.
    double CpuSeconds() const
    {
        return double(usage_.ru_utime.tv_sec + usage_.ru_stime.tv_sec) +
               double(usage_.ru_utime.tv_usec + usage_.ru_stime.tv_usec) * 1e-6;
    }

    // What it wrote to stderr, for a failure's message.
    std::string Stderr() const { return ReadFile(stderrPath_); }

    // Exit code 0 (or what else it ended with), as text for a message.
    static std::string Describe(const std::optional<int> &status)
    {
        if (!status)
            return "still running";
        if (WIFEXITED(*status))
            return "exit " + std::to_string(WEXITSTATUS(*status));
        if (WIFSIGNALED(*status))
            return "signal " + std::to_string(WTERMSIG(*status));
        return "status " + std::to_string(*status);
    }

private:
    bool Reap()
    {
        if (status_)
            return true;
        int status = 0;
        if (pid_ > 0 && ::wait4(pid_, &status, WNOHANG, &usage_) == pid_)
            status_ = status;
        return status_.has_value();
    }

    // In the child: ioctl(fd, TCFLSH, ...) returns 0 and does nothing.
    static bool IgnoreFlushes()
    {
#if defined(__x86_64__)
        constexpr uint32_t kArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
        constexpr uint32_t kArch = AUDIT_ARCH_AARCH64;
#else
#error "IgnoreFlushes: unknown architecture"
#endif
        sock_filter filter[] = {
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_ioctl, 1, 0),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
            // The request's low 32 bits (little-endian).
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[1])),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, TCFLSH, 0, 1),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | 0),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        };
        sock_fprog program = {static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
        return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
               ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program, 0, 0) == 0;
    }

    std::string stderrPath_;
    pid_t pid_ = -1;
    std::optional<int> status_;
    rusage usage_{};
};

} // namespace transfertest
