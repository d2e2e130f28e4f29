// The operator's edits of a memo since its last append, undone last first.
// Each step is an edit at one offset: the bytes it removed and the bytes it
// put in.  Typing that goes on where the previous typing ended joins that
// step, so that undo takes back a typed word at once, as a text field does.
// An edit that removes more than kMaxBytes keeps no step and forgets the
// steps before it (they would no longer apply).  Plain bytes and offsets: no
// widget is needed to drive it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class MemoUndo {
public:
    static constexpr std::size_t kMaxBytes = 64u << 20;

    struct Step {
        uint64_t offset;
        std::string removed;  // to put back at offset
        std::string inserted; // to take out from offset
    };

    // Whether an edit that removes this many bytes can keep a step; the
    // caller reads the removed bytes only then.
    static bool Keeps(uint64_t removedCount) { return removedCount <= kMaxBytes; }

    // An edit at offset that removed and inserted these bytes; typing marks
    // keys and input-method text, which join the typing before them.
    void Record(uint64_t offset, std::string removed, std::string inserted, bool typing);
    // An edit that kept no step, or an append: nothing before it can be undone.
    void Clear() { steps_.clear(); }
    bool Empty() const { return steps_.empty(); }
    // The last step, taken off the history; only when !Empty().
    Step TakeLast();

private:
    struct Entry {
        Step step;
        bool typing;
    };
    std::vector<Entry> steps_;
};
