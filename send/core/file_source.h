// A file sent as it is, read a chunk at a time when the sender asks, so that
// a file of any size costs the same memory.
#pragma once

#include <memory>
#include <string>

#include "send/core/send_source.h"

class FileSource : public SendSource {
public:
    // Opens the regular file at path for reading.  Null when it cannot be
    // read (or is a folder, pipe, socket or device); *error (UTF-8) then
    // names the file and the system's reason.
    static std::unique_ptr<FileSource> Open(const std::string &path, std::string *error);
    ~FileSource() override;
    FileSource(const FileSource &) = delete;
    FileSource &operator=(const FileSource &) = delete;

    long Read(char *buffer, std::size_t max) override;
    uint64_t Size() const override { return size_; }
    std::string Error() const override { return error_; }

private:
    FileSource(int fd, std::string path, uint64_t size) : fd_(fd), path_(std::move(path)), size_(size) {}

    int fd_;
    std::string path_;
    uint64_t size_;
    std::string error_;
};

// "<path>: <the system's reason>", the text a failed open or read reports.
std::string FileErrorText(const std::string &path, int err);
