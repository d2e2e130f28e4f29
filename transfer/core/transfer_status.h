// What an engine tells the window while it runs and when it ends.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace transfer {

using Clock = std::chrono::steady_clock;
using TimePoint = Clock::time_point;

enum class Outcome {
    Running,
    Completed,
    CancelledByUs,   // the operator's Cancel
    CancelledByPeer, // CAN CAN came
    TimedOut,        // the peer stopped answering (or never began)
    TooManyErrors,   // a block failed every try, or errors came ten in a row
    FileError,       // a file could not be read, created, written or saved
    LineLost,        // the caller said the line is gone
};

struct TransferProgress {
    std::string fileName;             // the file now moving, as called on this side
    int fileIndex = 0;                // within the batch, from 0
    int fileCount = 0;                // sender: files in the batch; receiver: files begun
    uint64_t fileBytes = 0;           // of this file: acknowledged (sender), kept (receiver)
    std::optional<uint64_t> fileSize; // when known
    uint64_t totalBytes = 0;          // of every file so far
    uint32_t blocks = 0;              // acknowledged (sender), taken (receiver)
    uint32_t retries = 0;             // blocks sent again (sender); blocks NAKed or repeated (receiver)
    // When the first block went out or came in: the rate is totalBytes over
    // the time since.
    std::optional<TimePoint> startedAt;
};

struct TransferResult {
    Outcome outcome = Outcome::Running;
    std::string reason;   // for the operator, in Chinese; empty while running
    std::string lastWord; // what the peer last sent ("NAK ×3", "CAN ×2"); on a failure
    std::string file;     // the file a FileError is about
    int systemError = 0;  // errno of a FileError
};

} // namespace transfer
