#include "transfer/core/peer_words.h"

#include <cstdio>

#include "transfer/core/protocol.h"

namespace transfer {

void PeerWords::Add(const std::string &word)
{
    if (!runs_.empty() && runs_.back().word == word) {
        ++runs_.back().count;
        return;
    }
    runs_.push_back({word, 1});
    if (runs_.size() > kKept)
        runs_.pop_front();
}

std::string PeerWords::Text() const
{
    std::string text;
    for (const Run &run : runs_) {
        if (!text.empty())
            text += ", ";
        text += run.word;
        if (run.count > 1)
            text += " ×" + std::to_string(run.count);
    }
    return text;
}

std::string PeerWords::ByteWord(uint8_t byte)
{
    switch (byte) {
    case kAck:
        return "ACK";
    case kNak:
        return "NAK";
    case kCrcRequest:
        return "C";
    case kCan:
        return "CAN";
    case kEot:
        return "EOT";
    case kSoh:
        return "SOH";
    case kStx:
        return "STX";
    case kBs:
        return "BS";
    default:
        break;
    }
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", byte);
    return text;
}

} // namespace transfer
