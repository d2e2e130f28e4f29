// Pieces the benchmarks share: the received-data pattern, peak memory, and
// cases run each in a process of its own.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// Peak resident set size of this process so far, in KiB.
inline long PeakRssKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// About 1 MiB of what a device or peer might send: numbered lines of mixed
// ASCII and GBK text, or the same without any CR or LF.
inline std::string ReceivedTextPattern(bool lines)
{
    std::string out;
    for (int i = 0; out.size() < (1 << 20); ++i) {
        out +=
            "sensor " + std::to_string(i) + ": value=" + std::to_string(i * 37 % 1000) + " \xD6\xD0\xCE\xC4 status ok";
        out += lines ? "\r\n" : " ";
    }
    return out;
}

// Runs this program again once per argument list, one after the other, each
// in a child process of its own so that the cases' peaks do not mix; the
// number of runs that failed.
inline int RunEachInAChildProcess(const char *self, const std::vector<std::vector<std::string>> &runs)
{
    int failures = 0;
    for (const std::vector<std::string> &args : runs) {
        std::fflush(stdout);
        const pid_t child = fork();
        if (child == 0) {
            std::vector<char *> argv{const_cast<char *>(self)};
            for (const std::string &arg : args)
                argv.push_back(const_cast<char *>(arg.c_str()));
            argv.push_back(nullptr);
            execv("/proc/self/exe", argv.data());
            _exit(127);
        }
        int status = 0;
        waitpid(child, &status, 0);
        failures += !(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    return failures;
}
