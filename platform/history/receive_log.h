// Log to file: every received chunk written to the log as it arrives, by a
// writer thread of the log's own (gathering a flood's chunks into large
// writes), and the file holding it before it is shown: whoever shows bytes
// first waits for WaitWritten(), so that a killed program leaves a log that
// holds at least what the memo showed.  Another thread of the log's own
// pushes written data to the disk (fdatasync) at least once a second while
// there is any, so that a power loss costs about a second.
//
// A failure (disk full, permission, the file removed or replaced) stops the
// log: it is reported once, through TakeFailure(), and nothing more is
// written.  The syncing thread also looks, each time it syncs, whether the
// file is still there under its name: removed (or moved away) is reported as
// ENOENT, another file put in its place as ESTALE.  A file size limit gives
// EFBIG only where SIGXFSZ is ignored: the program must ignore it at start,
// or the signal ends it (saves too).
// Called on the owner's (GUI) thread.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "platform/history/arrival_clock.h"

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

    // Creates (or appends to) the file; nullptr and failure set when it cannot.
    static std::unique_ptr<ReceiveLog> Open(const std::string &path, Options options, Failure &failure);
    ~ReceiveLog(); // pushes what is left to the disk and closes

    const std::string &Path() const;
    // Hands the chunk to the writer; false once the log has failed.
    bool Write(const char *bytes, std::size_t count, Millis time);
    // Returns once every chunk handed over is in the file (or the log failed).
    void WaitWritten();
    // Whether the log failed since the last call: true once, with the cause
    // (found by the writer or the syncing thread, or the file gone).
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
