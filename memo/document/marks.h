// Notes the history carries beside its bytes, such as "device lost" with its
// time: drawn by the view at their offset, never part of the text.  Edits
// before a mark move it with the bytes; a mark inside an erased range moves
// to the erase's offset; bytes put in right at a mark's offset go after it
// (the mark was made before them).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "memo/document/arrival_clock.h"

namespace history {

enum class MarkKind : uint8_t { DeviceLost, DeviceReturned, ConnectionLost, Reconnected };

struct Mark {
    uint64_t offset; // the mark stands before the byte at offset (at the end: after the last byte)
    Millis time;
    MarkKind kind;
};

class Marks {
public:
    // Offsets never decrease from one Add to the next; a lower one is raised to the last mark's.
    void Add(const Mark &mark);
    void Insert(uint64_t offset, uint64_t count);
    void Erase(uint64_t offset, uint64_t count);
    void Clear();
    // The marks with offset in [from, to), in order.
    std::vector<Mark> Between(uint64_t from, uint64_t to) const;
    std::size_t Count() const { return marks_.size(); }

private:
    std::vector<Mark> marks_; // by offset
};

} // namespace history
