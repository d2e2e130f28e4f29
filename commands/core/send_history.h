// The sends made from a panel's send memo, newest last: the text as typed
// and the options it went out with.  A send equal to one kept (text and
// options) moves that one to the end; past the limit the oldest go.  Kept
// by the window in its settings as a string (JSON).
#pragma once

#include <cstddef>
#include <deque>
#include <string>

#include "commands/core/frame_options.h"

namespace commands {

struct HistoryEntry {
    std::string text; // code page 936, as typed
    FrameOptions options;

    bool operator==(const HistoryEntry &other) const { return text == other.text && options == other.options; }
    bool operator!=(const HistoryEntry &other) const { return !(*this == other); }
};

class SendHistory {
public:
    static constexpr std::size_t kLimit = 200;

    void Add(HistoryEntry entry);
    const std::deque<HistoryEntry> &Entries() const { return entries_; }
    std::size_t Size() const { return entries_.size(); }
    void Clear() { entries_.clear(); }

    // JSON: an array of {"text", "hex", "ending", "checksum"}; a text that
    // is not all code page 936 characters is kept as "text_hex" instead, so
    // that any bytes come back.
    std::string Serialize() const;
    // Takes the entries a Serialize gave, in place of the current ones;
    // entries it cannot read are left out.  False (and empty) when the text
    // is no such array at all.
    bool Deserialize(const std::string &text);

private:
    std::deque<HistoryEntry> entries_;
};

} // namespace commands
