// What the engines need of the file system, behind interfaces so that a test
// can make any step fail.  Errors are errno values; the engines name the file
// and the system's reason (ErrorText) to the operator.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace transfer {

struct SourceInfo {
    std::string name; // without folders
    uint64_t size = 0;
    int64_t mtime = 0; // seconds since 1970 UTC
    uint32_t mode = 0; // st_mode
};

// A file being sent, read from the start to the end.
class SourceFile {
public:
    virtual ~SourceFile() = default;
    virtual const SourceInfo &Info() const = 0;
    // Reads the next n bytes (fewer only at the end) into buffer; the count,
    // 0 at the end, or -1 with error set.
    virtual long Read(uint8_t *buffer, std::size_t n, int &error) = 0;
};

// A file being received.  It is written under a temporary name in its
// folder and gets its final name only in Commit; destroyed uncommitted, it
// leaves nothing behind.
class SinkFile {
public:
    virtual ~SinkFile() = default;
    virtual bool Write(const uint8_t *data, std::size_t n, int &error) = 0;
    // The file arrived whole: its modification time set (unless 0), it gets
    // its name, or the first free "name (n).ext" unless overwriting was
    // allowed.  path is then where it is.
    virtual bool Commit(int64_t mtime, std::string &path, int &error) = 0;
};

class FileSide {
public:
    virtual ~FileSide() = default;
    // The regular file at path, or null with error set.
    virtual std::unique_ptr<SourceFile> OpenSource(const std::string &path, int &error) = 0;
    // A file to be called name in folder; null with error set when it cannot
    // be made.  name holds no '/'.
    virtual std::unique_ptr<SinkFile> CreateSink(const std::string &folder, const std::string &name, bool overwrite,
                                                 int &error) = 0;
};

// The system's reason for errno value error (strerror's text).
std::string ErrorText(int error);

} // namespace transfer
