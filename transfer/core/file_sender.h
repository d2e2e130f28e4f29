// Sends files by XMODEM (one file) or YMODEM (a batch).  The receiver
// starts it: its C asks for CRC-16, its NAK for the arithmetic checksum, and
// the sender follows either whatever the variant (1024-byte blocks only with
// CRC).  Until then anything else on the line is ignored (a bootloader's
// banner), and a C that comes while a block waits for its answer is a
// leftover of the receiver's start (U-Boot sends one a second), never an
// answer.  A block is sent up to Timing::tries times: again on NAK, on a
// time-out, or once the line has gone quiet after garbage.  After the data,
// EOT is sent until ACKed (YMODEM receivers NAK the first).  The last data
// block is 128 bytes when the rest fits in 896, so that no block carries more
// than 127 bytes of padding.
//
//   transfer::PosixFileSide files;
//   transfer::FileSender sender(files, {transfer::Protocol::Ymodem, {"/tmp/a.bin"}}, now);
//   ... Received / Tick / TakeOutput as TransferEngine says ...
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "transfer/core/block.h"
#include "transfer/core/file_side.h"
#include "transfer/core/transfer_engine.h"

namespace transfer {

struct SendOptions {
    Protocol protocol = Protocol::Ymodem;
    std::vector<std::string> paths; // XMODEM sends only the first
    Timing timing;
};

class FileSender : public TransferEngine {
public:
    // Opens the first file at once: when it cannot be read the sender is
    // finished (FileError) before anything went on the line.  files must
    // outlive the sender.
    FileSender(FileSide &files, SendOptions options, TimePoint now);

private:
    enum class State {
        WaitStart,       // for the receiver's first C or NAK
        WaitAnswer,      // for the answer to block_
        WaitDataRequest, // YMODEM: block 0 ACKed, for the C that asks for the data
        WaitNameRequest, // YMODEM: file done, for the C that asks for the next block 0
    };
    enum class BlockKind { Header, Data, Eot, BatchEnd };
    enum class Failure { Nak, Garbled, Timeout };

    void OnBytes(const uint8_t *bytes, std::size_t n, TimePoint now) override;
    void OnDeadline(TimePoint now) override;
    void OnFailed() override { source_.reset(); }
    void OnCancel(TimePoint now) override;

    void OnByte(uint8_t byte, TimePoint now);
    void OnAnswer(uint8_t byte, TimePoint now);
    void OnAccepted(TimePoint now);
    void Retry(Failure failure, TimePoint now);
    void WaitForRequest(State state, TimePoint now);

    bool OpenFile(std::size_t index, bool tellPeer);
    void SendHeader(TimePoint now);
    void SendBatchEnd(TimePoint now);
    void SendNextData(TimePoint now);
    void SendEot(TimePoint now);
    // Puts block_ on the line (again) and waits for its answer.
    void SendBlock(BlockKind kind, TimePoint now);
    void UpdateDeadline();
    std::string BlockName() const;

    FileSide &files_;
    SendOptions options_;
    bool ymodem_;
    State state_ = State::WaitStart;
    Check check_ = Check::Crc;

    std::unique_ptr<SourceFile> source_;
    std::size_t fileIndex_ = 0;
    uint64_t fileRead_ = 0; // bytes of the file read into blocks so far

    std::string block_; // the block (or EOT) in flight, as sent
    BlockKind kind_ = BlockKind::Data;
    std::size_t blockData_ = 0; // file bytes in block_
    uint32_t blockNumber_ = 0;  // of the data block in flight, within its file, from 1
    int tries_ = 0;             // sends of block_, or waits for a request
    bool answered_ = false;     // anything came since block_ was first sent
    bool eotNaked_ = false;

    TimePoint waitUntil_{};  // the answer's (or request's) time-out
    TimePoint quietUntil_{}; // after garbage: the answer is taken as garbled then
    bool garbled_ = false;
    bool canSeen_ = false; // the byte before was a CAN
    std::vector<uint8_t> scratch_;
};

} // namespace transfer
