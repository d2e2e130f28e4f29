#include "memo/document/memo_undo.h"

#include <utility>

void MemoUndo::Record(uint64_t offset, std::string removed, std::string inserted, bool typing)
{
    if (typing && removed.empty() && !steps_.empty()) {
        Entry &last = steps_.back();
        if (last.typing && last.step.offset + last.step.inserted.size() == offset) {
            last.step.inserted += inserted;
            return;
        }
    }
    steps_.push_back({{offset, std::move(removed), std::move(inserted)}, typing});
}

MemoUndo::Step MemoUndo::TakeLast()
{
    Step step = std::move(steps_.back().step);
    steps_.pop_back();
    return step;
}
