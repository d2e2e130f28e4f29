// Log to file: every received chunk goes to the log before it is shown.
// Chunks gather and are written in large writes on the caller's thread, and
// whoever shows bytes first calls Flush(), so that a killed program leaves a
// log that holds at least what the memo showed.  The owner also calls Flush()
// soon after a chunk while HasUnwritten(), so that a chunk nobody shows still
// reaches the file.  Writing on the receiving thread costs the floods
// no more than handing the chunks to a writer thread did, with a thread and
// its wakes fewer.  A thread of the log's own pushes written data to the disk
// (log_syncer.h).
//
// A failure (disk full, permission, the file removed or replaced) stops the
// log: it is reported once, through TakeFailure(), and nothing more is
// written.  A file size limit gives EFBIG only where SIGXFSZ is ignored: the
// program must ignore it at start, or the signal ends it (saves too).
// Called on the owner's (GUI) thread.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "memo/document/arrival_clock.h"

namespace history {

class ReceiveLog {
public:
    struct Options {
        // Each line prefixed with "HH:MM:SS.mmm " (its first byte's time) instead of raw bytes; lines end
        // at LF, CR LF or a lone CR, as the memo counts breaks, and may be split across chunks anywhere.
        bool withTimes = false;
    };
    struct Failure {
        int error = 0;
        std::string errorText; // the system's reason
    };

    // What gathers before it is written.
    static constexpr std::size_t kWriteBytes = 256 * 1024;

    // Creates (or appends to) the file; nullptr and failure set when it cannot.
    static std::unique_ptr<ReceiveLog> Open(const std::string &path, Options options, Failure &failure);
    ~ReceiveLog(); // writes what has gathered, pushes it to the disk and closes

    const std::string &Path() const;
    // Takes the chunk: it gathers, and is written once kWriteBytes have
    // gathered (a chunk that large is written at once, after what gathered
    // before it); false once the log has failed.
    bool Write(const char *bytes, std::size_t count, Millis time);
    // Writes what has gathered: every chunk taken is then in the file (or the
    // log failed).
    void Flush();
    // Whether taken bytes wait for a Flush().
    bool HasUnwritten() const;
    // Whether the log failed since the last call: true once, with the cause
    // (found by a write or the syncing thread, or the file gone).
    bool TakeFailure(Failure &failure);

private:
    struct Impl;
    explicit ReceiveLog(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// A file name made from a device, host or port that is safe in a folder: no
// '/', no leading '.', no control bytes (each replaced by '_'), not empty
// ("_"), at most 128 bytes (cut before a UTF-8 sequence).
std::string SafeFileNamePart(const std::string &raw);

} // namespace history
