// Runs a test's body in a forked child, for what must not touch the test
// process itself: a file size limit, or running as another user.
#pragma once

#include <functional>

#include <sys/wait.h>
#include <unistd.h>

namespace dctest {

// The child's exit code, or -1 when it ended by a signal (or could not start).
inline int ExitCodeOfChild(const std::function<int()> &body)
{
    const pid_t pid = ::fork();
    if (pid < 0)
        return -1;
    if (pid == 0)
        ::_exit(body());
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// In the child: runs as an unprivileged user when started as root, so that
// folder permissions apply; false when that is not possible.
inline bool DropRoot()
{
    if (::geteuid() != 0)
        return true;
    return ::setgid(65534) == 0 && ::setuid(65534) == 0;
}

} // namespace dctest
