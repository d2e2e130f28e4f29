#include "transfer/core/file_sender.h"

#include <algorithm>

#include "transfer/core/ymodem_header.h"

namespace transfer {

FileSender::FileSender(FileSide &files, SendOptions options, TimePoint now)
    : TransferEngine(options.timing), files_(files), options_(std::move(options)),
      ymodem_(options_.protocol == Protocol::Ymodem)
{
    if (!ymodem_ && options_.paths.size() > 1)
        options_.paths.resize(1);
    progress_.fileCount = static_cast<int>(options_.paths.size());
    if (!ymodem_ && options_.paths.empty()) {
        Fail(Outcome::FileError, "没有要发送的文件", false);
        return;
    }
    if (!options_.paths.empty() && !OpenFile(0, false))
        return;
    blockNumber_ = 1;
    state_ = State::WaitStart;
    waitUntil_ = now + timing_.startWait;
    UpdateDeadline();
}

void FileSender::OnBytes(const uint8_t *bytes, std::size_t n, TimePoint now)
{
    for (std::size_t i = 0; i < n && !Finished(); ++i)
        OnByte(bytes[i], now);
}

void FileSender::OnCancel(TimePoint now)
{
    // A block on its way: the CANs wait for the receiver's answer.
    if (state_ != State::WaitAnswer || !OutputBegun())
        TransferEngine::OnCancel(now);
}

void FileSender::OnByte(uint8_t byte, TimePoint now)
{
    words_.AddByte(byte);
    if (Cancelling() && byte != kCan && byte != kCrcRequest) {
        // The receiver has answered: it now looks for a block, and finds CANs.
        TransferEngine::OnCancel(now);
        return;
    }
    if (byte == kCan) {
        if (canSeen_)
            Fail(Outcome::CancelledByPeer, "对方取消了传输（收到 CAN CAN）", false);
        canSeen_ = true;
        return;
    }
    canSeen_ = false;
    const bool request = byte == kCrcRequest || byte == kNak;
    switch (state_) {
    case State::WaitStart:
        if (!request)
            return; // a banner, a prompt: the receiver has not started yet
        check_ = byte == kCrcRequest ? Check::Crc : Check::Sum;
        if (!ymodem_)
            SendNextData(now);
        else if (options_.paths.empty())
            SendBatchEnd(now);
        else
            SendHeader(now);
        return;
    case State::WaitAnswer:
        OnAnswer(byte, now);
        return;
    case State::WaitDataRequest:
        if (request) {
            blockNumber_ = 1;
            SendNextData(now);
        }
        return;
    case State::WaitNameRequest:
        if (!request)
            return;
        if (fileIndex_ == options_.paths.size())
            SendBatchEnd(now);
        else if (OpenFile(fileIndex_, true))
            SendHeader(now);
        return;
    }
}

void FileSender::OnAnswer(uint8_t byte, TimePoint now)
{
    if (byte == kCrcRequest)
        return; // the receiver's start, sent before it saw the block
    answered_ = true;
    if (byte == kAck) {
        OnAccepted(now);
    } else if (byte == kNak) {
        if (kind_ == BlockKind::Eot && !eotNaked_) {
            // YMODEM receivers NAK the first EOT to be sure of it: no error.
            eotNaked_ = true;
            Send(block_);
            waitUntil_ = now + timing_.answerWait;
            garbled_ = false;
            UpdateDeadline();
        } else {
            Retry(Failure::Nak, now);
        }
    } else {
        // Noise, or an answer that was hit: wait for the line to go quiet, an
        // ACK or NAK may still follow.
        garbled_ = true;
        quietUntil_ = now + timing_.quietWait;
        UpdateDeadline();
    }
}

void FileSender::OnAccepted(TimePoint now)
{
    garbled_ = false;
    switch (kind_) {
    case BlockKind::Header:
        WaitForRequest(State::WaitDataRequest, now);
        return;
    case BlockKind::Data:
        progress_.fileBytes += blockData_;
        progress_.totalBytes += blockData_;
        ++progress_.blocks;
        ++blockNumber_;
        SendNextData(now);
        return;
    case BlockKind::Eot:
        source_.reset();
        ++fileIndex_;
        if (ymodem_)
            WaitForRequest(State::WaitNameRequest, now);
        else
            Complete("发送完成：" + progress_.fileName + "，" + std::to_string(progress_.totalBytes) + " 字节");
        return;
    case BlockKind::BatchEnd:
        Complete("发送完成：" + std::to_string(fileIndex_) + " 个文件，共 " + std::to_string(progress_.totalBytes) +
                 " 字节");
        return;
    }
}

void FileSender::Retry(Failure failure, TimePoint now)
{
    if (kind_ == BlockKind::BatchEnd && failure != Failure::Nak) {
        // Every file was acknowledged; a receiver that says nothing to the
        // end of the batch has simply gone.
        OnAccepted(now);
        return;
    }
    if (tries_ >= timing_.tries) {
        const std::string tries = std::to_string(timing_.tries);
        if (failure == Failure::Timeout && !answered_)
            Fail(Outcome::TimedOut,
                 BlockName() + "发出后对方没有应答（发了 " + tries + " 次，每次等 " + Seconds(timing_.answerWait) +
                     " 秒）",
                 true);
        else
            Fail(Outcome::TooManyErrors, BlockName() + "发了 " + tries + " 次仍未被对方接收", true);
        return;
    }
    ++tries_;
    ++progress_.retries;
    Send(block_);
    waitUntil_ = now + timing_.answerWait;
    garbled_ = false;
    UpdateDeadline();
}

void FileSender::WaitForRequest(State state, TimePoint now)
{
    state_ = state;
    tries_ = 1;
    waitUntil_ = now + timing_.answerWait;
    garbled_ = false;
    UpdateDeadline();
}

void FileSender::OnDeadline(TimePoint now)
{
    if (Cancelling()) {
        TransferEngine::OnCancel(now);
        return;
    }
    switch (state_) {
    case State::WaitStart:
        Fail(Outcome::TimedOut, "接收方没有开始：" + Seconds(timing_.startWait) + " 秒内没有收到 C 或 NAK", true);
        return;
    case State::WaitAnswer:
        if (garbled_ && now >= quietUntil_)
            Retry(Failure::Garbled, now);
        else if (now >= waitUntil_)
            Retry(Failure::Timeout, now);
        return;
    case State::WaitDataRequest:
    case State::WaitNameRequest:
        if (now < waitUntil_)
            return;
        if (tries_ >= timing_.tries) {
            Fail(Outcome::TimedOut,
                 std::string(state_ == State::WaitDataRequest ? "文件头已被接收，但" : "文件已发完，但") + "对方在 " +
                     Seconds(timing_.answerWait * timing_.tries) + " 秒内没有请求下一步（C）",
                 true);
            return;
        }
        ++tries_;
        waitUntil_ = now + timing_.answerWait;
        UpdateDeadline();
        return;
    }
}

bool FileSender::OpenFile(std::size_t index, bool tellPeer)
{
    int error = 0;
    source_ = files_.OpenSource(options_.paths[index], error);
    if (!source_) {
        FailOnFile("无法打开文件", options_.paths[index], error, tellPeer);
        return false;
    }
    fileRead_ = 0;
    progress_.fileIndex = static_cast<int>(index);
    progress_.fileName = source_->Info().name;
    progress_.fileBytes = 0;
    progress_.fileSize = source_->Info().size;
    return true;
}

void FileSender::SendHeader(TimePoint now)
{
    const SourceInfo &info = source_->Info();
    FileHeader header;
    header.name = info.name;
    header.size = info.size;
    header.mtime = info.mtime;
    header.mode = info.mode;
    const std::string data = FormatHeader(header);
    block_.clear();
    AppendBlock(block_, 0, reinterpret_cast<const uint8_t *>(data.data()), data.size(), data.size(), check_, 0);
    SendBlock(BlockKind::Header, now);
}

void FileSender::SendBatchEnd(TimePoint now)
{
    block_.clear();
    AppendBlock(block_, 0, nullptr, 0, kShortBlock, check_, 0);
    SendBlock(BlockKind::BatchEnd, now);
}

void FileSender::SendNextData(TimePoint now)
{
    const bool longBlocks =
        check_ == Check::Crc && (options_.protocol == Protocol::Xmodem1k || options_.protocol == Protocol::Ymodem);
    const uint64_t size = source_->Info().size;
    const uint64_t left = size > fileRead_ ? size - fileRead_ : 0;
    const std::size_t blockSize = longBlocks && left > kLongBlock - kShortBlock ? kLongBlock : kShortBlock;
    scratch_.resize(blockSize);
    int error = 0;
    const long got = source_->Read(scratch_.data(), blockSize, error);
    if (got < 0) {
        FailOnFile("无法读取文件", options_.paths[fileIndex_], error, true);
        return;
    }
    if (got == 0) {
        block_.assign(1, static_cast<char>(kEot));
        SendBlock(BlockKind::Eot, now);
        return;
    }
    fileRead_ += static_cast<uint64_t>(got);
    blockData_ = static_cast<std::size_t>(got);
    block_.clear();
    AppendBlock(block_, static_cast<uint8_t>(blockNumber_), scratch_.data(), blockData_, blockSize, check_, kPad);
    SendBlock(BlockKind::Data, now);
}

void FileSender::SendBlock(BlockKind kind, TimePoint now)
{
    Started(now);
    kind_ = kind;
    state_ = State::WaitAnswer;
    tries_ = 1;
    answered_ = false;
    eotNaked_ = false;
    garbled_ = false;
    Send(block_);
    waitUntil_ = now + timing_.answerWait;
    UpdateDeadline();
}

void FileSender::UpdateDeadline()
{
    SetDeadline(state_ == State::WaitAnswer && garbled_ ? std::min(waitUntil_, quietUntil_) : waitUntil_);
}

std::string FileSender::BlockName() const
{
    switch (kind_) {
    case BlockKind::Header:
        return "文件头（块 0）";
    case BlockKind::Data:
        return "第 " + std::to_string(blockNumber_) + " 块";
    case BlockKind::Eot:
        return "文件结束标志（EOT）";
    case BlockKind::BatchEnd:
        return "批结束块（空的块 0）";
    }
    return {};
}

} // namespace transfer
