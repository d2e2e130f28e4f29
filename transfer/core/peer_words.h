// The peer's last few words, kept for a failure's message: "C ×4, ACK, NAK
// ×3" says at a glance whether the peer refused blocks, went quiet or
// cancelled.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

namespace transfer {

class PeerWords {
public:
    // A word the peer said; the same word again counts as a repeat.
    void Add(const std::string &word);
    void AddByte(uint8_t byte) { Add(ByteWord(byte)); }
    // The last few words, oldest first, repeats as "×n"; empty when none.
    std::string Text() const;

    // A byte as a word: ACK, NAK, C, CAN, EOT, SOH, STX, BS, else 0xNN.
    static std::string ByteWord(uint8_t byte);

private:
    static constexpr std::size_t kKept = 4;
    struct Run {
        std::string word;
        int count;
    };
    std::deque<Run> runs_;
};

} // namespace transfer
