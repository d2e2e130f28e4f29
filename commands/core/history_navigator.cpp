#include "commands/core/history_navigator.h"

namespace commands {

std::optional<HistoryEntry> HistoryNavigator::Back(const HistoryEntry &current)
{
    const std::size_t size = history_.Size();
    if (position_ && *position_ >= size) // the history shrank meanwhile
        position_ = size;
    if (!position_) {
        if (size == 0)
            return std::nullopt;
        draft_ = current;
        position_ = size;
    }
    if (*position_ == 0)
        return std::nullopt;
    --*position_;
    return history_.Entries()[*position_];
}

std::optional<HistoryEntry> HistoryNavigator::Forward()
{
    if (!position_)
        return std::nullopt;
    if (*position_ + 1 < history_.Size()) {
        ++*position_;
        return history_.Entries()[*position_];
    }
    return Escape();
}

std::optional<HistoryEntry> HistoryNavigator::Escape()
{
    if (!position_)
        return std::nullopt;
    position_.reset();
    HistoryEntry draft = std::move(draft_);
    draft_ = HistoryEntry();
    return draft;
}

void HistoryNavigator::Reset()
{
    position_.reset();
    draft_ = HistoryEntry();
}

} // namespace commands
