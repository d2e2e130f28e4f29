// Where the bytes of one send come from: a text held in memory, or a file
// read a chunk at a time as the line takes it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class SendSource {
public:
    virtual ~SendSource() = default;
    // Copies up to max of the next bytes into buffer: the count, 0 at the
    // end, -1 when reading failed (Error() says why).
    virtual long Read(char *buffer, std::size_t max) = 0;
    // How many bytes the send holds, as known when it started.
    virtual uint64_t Size() const = 0;
    // Why the last Read failed, in the system's words, as UTF-8.
    virtual std::string Error() const { return std::string(); }
    // Hands over every byte not read yet at once, where the source holds them
    // in memory already; false otherwise.
    virtual bool TakeAll(std::string *bytes)
    {
        (void)bytes;
        return false;
    }
};

class MemorySource : public SendSource {
public:
    explicit MemorySource(std::string bytes) : bytes_(std::move(bytes)) {}
    long Read(char *buffer, std::size_t max) override;
    uint64_t Size() const override { return bytes_.size(); }
    bool TakeAll(std::string *bytes) override;

private:
    std::string bytes_;
    std::size_t offset_ = 0;
};
