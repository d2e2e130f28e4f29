// Receives one file by XMODEM or a batch by YMODEM.  It starts the transfer:
// C (CRC-16), or NAK for plain XMODEM (checksum), repeated every 3 or 10
// seconds until the sender begins or Timing::startWait has passed; what
// comes before that and is no block is not the sender's and counts for
// nothing.  Blocks of either size are taken.  A block that is short or fails
// its check is NAKed once the line is quiet, one with a wrong number at
// once; a repeat of the block before is ACKed and dropped; Timing::tries
// errors in a row cancel.  YMODEM's block 0 names the file: the name is made
// safe (SafeFileName) and, unless overwriting is allowed, a taken name gets
// the first free "name (n).ext" (the file side picks it); the length cuts
// the padding and the time is set on the file; the first EOT of a file is
// NAKed, the second ACKed.  XMODEM keeps the padding unless a size is given.
// Each file is written under a temporary name and renamed into place before
// its last EOT is ACKed, so a failed transfer leaves nothing under a final
// name.
//
//   transfer::ReceiveOptions options;
//   options.protocol = transfer::Protocol::Ymodem;
//   options.target = "/home/me/Downloads";       // XMODEM: the file's path
//   transfer::FileReceiver receiver(files, options, now);
//   ... Received / Tick / TakeOutput as TransferEngine says; Files() at the end ...
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "transfer/core/block.h"
#include "transfer/core/file_side.h"
#include "transfer/core/transfer_engine.h"
#include "transfer/core/ymodem_header.h"

namespace transfer {

struct ReceiveOptions {
    Protocol protocol = Protocol::Ymodem;
    // XMODEM: the path of the file to make.  YMODEM: the folder the files go to.
    std::string target;
    // Replace a file of the same name (XMODEM: the operator has confirmed it).
    bool overwrite = false;
    // XMODEM: the file's length, to cut the padding; unknown keeps it.
    std::optional<uint64_t> size;
    Timing timing;
};

struct ReceivedFile {
    std::string path; // where it is now
    uint64_t size = 0;
};

class FileReceiver : public TransferEngine {
public:
    // Sends the first C (or NAK) at once.  For XMODEM the file is created
    // now: when it cannot be, the receiver is finished (FileError) before
    // anything went on the line.  files must outlive the receiver.
    FileReceiver(FileSide &files, ReceiveOptions options, TimePoint now);

    // The files received whole, in order.
    const std::vector<ReceivedFile> &Files() const { return receivedFiles_; }

private:
    enum class State {
        AwaitBlock, // for SOH, STX, EOT or CAN
        InBlock,    // the rest of a block
        Purge,      // for the line to go quiet, then NAK
    };

    void OnBytes(const uint8_t *bytes, std::size_t n, TimePoint now) override;
    void OnDeadline(TimePoint now) override;
    void OnFailed() override { sink_.reset(); }

    void OnLeadByte(uint8_t byte, TimePoint now);
    void OnBlock(TimePoint now);
    void OnHeader(const FileHeader &header, TimePoint now);
    void OnData(const uint8_t *data, std::size_t n, TimePoint now);
    void OnEot(TimePoint now);
    bool FinishFile();
    // Counts an error; false when that was one too many (the transfer ended).
    bool Error(bool timeout);
    void StartPurge(TimePoint now);
    void Await(TimePoint now);
    // After a bad or short block: NAK, or the start request again while the
    // sender has not begun.
    void AskAgain(TimePoint now);
    void FailToStart();
    void Ask(uint8_t request, TimePoint now);
    std::string GiveUpReason() const;

    FileSide &files_;
    ReceiveOptions options_;
    bool ymodem_;
    Check check_;
    State state_ = State::AwaitBlock;

    // Until the sender has begun (a block whose number pair agrees, or an
    // EOT): the start request and when to give up.
    bool started_ = false;
    TimePoint startUntil_{};
    TimePoint nextRequest_{};
    std::chrono::milliseconds requestEvery_{};
    // What to send when no block comes: C while a YMODEM step waits to begin,
    // NAK otherwise.
    uint8_t request_ = kNak;

    bool nameExpected_;        // YMODEM: the next block is a block 0
    uint32_t expected_ = 1;    // the next data block, counted from 1 within the file
    int errors_ = 0;           // in a row
    bool onlyTimeouts_ = true; // every error in the row was a time-out
    bool eotNaked_ = false;
    bool canSeen_ = false;

    std::string block_; // the block coming in, header byte first
    std::size_t blockSize_ = 0;
    TimePoint waitUntil_{};

    std::unique_ptr<SinkFile> sink_;
    std::string fileLabel_; // the file's name for messages
    int64_t mtime_ = 0;
    std::optional<uint64_t> limit_;
    std::vector<ReceivedFile> receivedFiles_;
};

} // namespace transfer
