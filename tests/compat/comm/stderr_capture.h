// Captures what is written to standard error (fd 2) while it lives:
//
//   StderrCapture captured;
//   ...                                    // code that reports on stderr
//   auto lines = captured.Lines("portprobe:");
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

// Lines() gives back what was written and puts standard error back.
class StderrCapture {
public:
    StderrCapture()
    {
        std::fflush(stderr);
        saved_ = dup(2);
        if (pipe2(pipe_, O_CLOEXEC) != 0 || saved_ < 0) {
            ADD_FAILURE() << "cannot capture standard error";
            return;
        }
        fcntl(pipe_[0], F_SETFL, O_NONBLOCK);
        dup2(pipe_[1], 2);
    }
    ~StderrCapture()
    {
        Restore();
        for (int fd : {pipe_[0], pipe_[1], saved_})
            if (fd >= 0)
                close(fd);
    }
    // The lines that begin with prefix (other writers may share the stream).
    std::vector<std::string> Lines(const std::string &prefix)
    {
        Restore();
        std::string text;
        char buffer[4096];
        for (ssize_t n; (n = read(pipe_[0], buffer, sizeof buffer)) > 0;)
            text.append(buffer, static_cast<size_t>(n));
        std::vector<std::string> lines;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);)
            if (line.rfind(prefix, 0) == 0)
                lines.push_back(line);
        return lines;
    }

private:
    void Restore()
    {
        if (restored_ || saved_ < 0)
            return;
        std::fflush(stderr);
        dup2(saved_, 2);
        restored_ = true;
    }
    int pipe_[2] = {-1, -1};
    int saved_ = -1;
    bool restored_ = false;
};
