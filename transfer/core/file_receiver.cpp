#include "transfer/core/file_receiver.h"

#include <algorithm>
#include <cerrno>

#include "transfer/core/safe_name.h"

namespace transfer {

FileReceiver::FileReceiver(FileSide &files, ReceiveOptions options, TimePoint now)
    : TransferEngine(options.timing), files_(files), options_(std::move(options)),
      ymodem_(options_.protocol == Protocol::Ymodem),
      check_(options_.protocol == Protocol::Xmodem ? Check::Sum : Check::Crc), nameExpected_(ymodem_)
{
    block_.reserve(BlockBytes(kLongBlock, Check::Crc));
    if (!ymodem_) {
        const std::size_t slash = options_.target.rfind('/');
        const std::string folder = slash == std::string::npos ? "." : options_.target.substr(0, slash);
        const std::string name = slash == std::string::npos ? options_.target : options_.target.substr(slash + 1);
        int error = 0;
        sink_ = name.empty() ? nullptr : files_.CreateSink(folder, name, options_.overwrite, error);
        if (!sink_) {
            FailOnFile("无法创建文件", options_.target, name.empty() ? EISDIR : error, false);
            return;
        }
        fileLabel_ = options_.target;
        limit_ = options_.size;
        progress_.fileName = name;
        progress_.fileCount = 1;
        progress_.fileSize = options_.size;
    }
    request_ = check_ == Check::Crc ? kCrcRequest : kNak;
    requestEvery_ = check_ == Check::Crc ? timing_.crcRequestEvery : timing_.nakRequestEvery;
    startUntil_ = now + timing_.startWait;
    nextRequest_ = now + requestEvery_;
    SendByte(request_);
    SetDeadline(std::min(nextRequest_, startUntil_));
}

void FileReceiver::OnBytes(const uint8_t *bytes, std::size_t n, TimePoint now)
{
    std::size_t at = 0;
    while (at < n && !Finished()) {
        switch (state_) {
        case State::InBlock: {
            const std::size_t whole = BlockBytes(blockSize_, check_);
            const std::size_t take = std::min(whole - block_.size(), n - at);
            block_.append(reinterpret_cast<const char *>(bytes + at), take);
            at += take;
            if (block_.size() == whole) {
                OnBlock(now);
            } else {
                waitUntil_ = now + timing_.byteWait;
                SetDeadline(waitUntil_);
            }
            break;
        }
        case State::Purge:
            at = n;
            waitUntil_ = now + timing_.quietWait;
            SetDeadline(waitUntil_);
            break;
        case State::AwaitBlock:
            OnLeadByte(bytes[at++], now);
            break;
        }
    }
}

void FileReceiver::OnLeadByte(uint8_t byte, TimePoint now)
{
    if (byte == kCan) {
        words_.AddByte(byte);
        if (canSeen_)
            Fail(Outcome::CancelledByPeer, "对方取消了传输（收到 CAN CAN）", false);
        canSeen_ = true;
        return;
    }
    canSeen_ = false;
    if (const std::size_t size = DataSizeOf(byte)) {
        block_.assign(1, static_cast<char>(byte));
        blockSize_ = size;
        state_ = State::InBlock;
        waitUntil_ = now + timing_.byteWait;
        SetDeadline(waitUntil_);
        return;
    }
    words_.AddByte(byte);
    if (byte == kEot && !nameExpected_) {
        started_ = true;
        OnEot(now);
        return;
    }
    if (byte == kEot && !receivedFiles_.empty()) {
        // The file's last EOT again: our ACK was lost.
        SendByte(kAck);
        SendByte(kCrcRequest);
        Await(now);
        return;
    }
    if (!started_)
        return; // the sender has not begun: whatever else is on the line is not ours
    if (Error(false))
        StartPurge(now);
}

void FileReceiver::OnBlock(TimePoint now)
{
    const auto *block = reinterpret_cast<const uint8_t *>(block_.data());
    const uint8_t number = block[1];
    words_.Add(PeerWords::ByteWord(block[0]) + " " + std::to_string(number));
    // Before the sender has begun, bytes whose number pair does not even
    // agree are noise: no error, and the start request goes out again.
    if (!started_ && static_cast<uint8_t>(block[1] + block[2]) != 0xFF) {
        StartPurge(now);
        return;
    }
    started_ = true;
    if (!BlockIntact(block, block_.size(), check_)) {
        ++progress_.retries;
        if (Error(false))
            StartPurge(now);
        return;
    }
    Started(now);
    if (nameExpected_ ? number == 0 : number == static_cast<uint8_t>(expected_)) {
        if (nameExpected_)
            OnHeader(ParseHeader(block + 3, blockSize_), now);
        else
            OnData(block + 3, blockSize_, now);
        return;
    }
    ++progress_.retries;
    if (!nameExpected_ && number == static_cast<uint8_t>(expected_ - 1)) {
        // A repeat: the sender missed our ACK.  After block 0 it also waits
        // for the C that asks for the data.
        SendByte(kAck);
        if (ymodem_ && expected_ == 1)
            SendByte(kCrcRequest);
        Await(now);
        return;
    }
    if (Error(false)) {
        SendByte(kNak);
        Await(now);
    }
}

void FileReceiver::OnHeader(const FileHeader &header, TimePoint now)
{
    if (header.name.empty()) {
        SendByte(kAck);
        Complete("接收完成：" + std::to_string(receivedFiles_.size()) + " 个文件，共 " +
                 std::to_string(progress_.totalBytes) + " 字节");
        return;
    }
    const std::string name = SafeFileName(header.name);
    int error = 0;
    sink_ = files_.CreateSink(options_.target, name, options_.overwrite, error);
    if (!sink_) {
        FailOnFile("无法创建文件", options_.target + "/" + name, error, true);
        return;
    }
    fileLabel_ = options_.target + "/" + name;
    mtime_ = header.mtime;
    limit_ = header.size;
    progress_.fileIndex = static_cast<int>(receivedFiles_.size());
    progress_.fileCount = progress_.fileIndex + 1;
    progress_.fileName = name;
    progress_.fileBytes = 0;
    progress_.fileSize = header.size;
    nameExpected_ = false;
    expected_ = 1;
    eotNaked_ = false;
    errors_ = 0;
    onlyTimeouts_ = true;
    SendByte(kAck);
    Ask(kCrcRequest, now);
}

void FileReceiver::OnData(const uint8_t *data, std::size_t n, TimePoint now)
{
    std::size_t keep = n;
    if (limit_)
        keep = static_cast<std::size_t>(std::min<uint64_t>(n, *limit_ - std::min(*limit_, progress_.fileBytes)));
    int error = 0;
    if (keep > 0 && !sink_->Write(data, keep, error)) {
        FailOnFile("无法写入文件", fileLabel_, error, true);
        return;
    }
    progress_.fileBytes += keep;
    progress_.totalBytes += keep;
    ++progress_.blocks;
    ++expected_;
    errors_ = 0;
    onlyTimeouts_ = true;
    SendByte(kAck);
    request_ = kNak;
    Await(now);
}

void FileReceiver::OnEot(TimePoint now)
{
    if (ymodem_ && !eotNaked_) {
        // The first EOT is NAKed: a real one comes again, a hit byte does not.
        eotNaked_ = true;
        SendByte(kNak);
        Await(now);
        return;
    }
    if (!FinishFile())
        return;
    SendByte(kAck);
    if (!ymodem_) {
        Complete("接收完成：" + receivedFiles_.back().path + "，" + std::to_string(progress_.fileBytes) + " 字节");
        return;
    }
    nameExpected_ = true;
    Ask(kCrcRequest, now);
}

bool FileReceiver::FinishFile()
{
    std::string path;
    int error = 0;
    if (!sink_->Commit(mtime_, path, error)) {
        FailOnFile("无法保存文件", fileLabel_, error, true);
        return false;
    }
    sink_.reset();
    receivedFiles_.push_back({path, progress_.fileBytes});
    return true;
}

bool FileReceiver::Error(bool timeout)
{
    ++errors_;
    onlyTimeouts_ = onlyTimeouts_ && timeout;
    if (errors_ < timing_.tries)
        return true;
    Fail(onlyTimeouts_ ? Outcome::TimedOut : Outcome::TooManyErrors, GiveUpReason(), true);
    return false;
}

void FileReceiver::StartPurge(TimePoint now)
{
    state_ = State::Purge;
    waitUntil_ = now + timing_.quietWait;
    SetDeadline(waitUntil_);
}

void FileReceiver::Await(TimePoint now)
{
    state_ = State::AwaitBlock;
    block_.clear();
    waitUntil_ = now + timing_.blockWait;
    SetDeadline(started_ ? waitUntil_ : std::min(nextRequest_, startUntil_));
}

void FileReceiver::AskAgain(TimePoint now)
{
    if (started_) {
        SendByte(kNak);
    } else if (now >= startUntil_) {
        FailToStart();
        return;
    } else {
        SendByte(request_);
        nextRequest_ = now + requestEvery_;
    }
    Await(now);
}

void FileReceiver::FailToStart()
{
    Fail(Outcome::TimedOut, "发送方没有开始：" + Seconds(timing_.startWait) + " 秒内没有收到数据块", true);
}

void FileReceiver::Ask(uint8_t request, TimePoint now)
{
    SendByte(request);
    request_ = request;
    Await(now);
}

void FileReceiver::OnDeadline(TimePoint now)
{
    switch (state_) {
    case State::AwaitBlock:
        if (!started_) {
            if (now >= startUntil_) {
                Fail(Outcome::TimedOut, "发送方没有开始：" + Seconds(timing_.startWait) + " 秒内没有收到数据块", true);
                return;
            }
            if (now >= nextRequest_) {
                SendByte(request_);
                nextRequest_ = now + requestEvery_;
            }
            SetDeadline(std::min(nextRequest_, startUntil_));
            return;
        }
        if (now < waitUntil_)
            return;
        if (!Error(true))
            return;
        ++progress_.retries;
        SendByte(request_);
        Await(now);
        return;
    case State::InBlock:
        // The block stopped short; the line has been quiet since.
        if (started_) {
            ++progress_.retries;
            if (!Error(false))
                return;
        }
        AskAgain(now);
        return;
    case State::Purge:
        AskAgain(now);
        return;
    }
}

std::string FileReceiver::GiveUpReason() const
{
    const std::string tries = std::to_string(timing_.tries);
    if (onlyTimeouts_)
        return "发送方不再发送：连续 " + tries + " 次等了 " + Seconds(timing_.blockWait) + " 秒没有收到数据";
    return "连续 " + tries + " 次收到有误的数据块，已放弃";
}

} // namespace transfer
