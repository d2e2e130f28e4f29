// Walking a send history from the send memo: ctrl+Up shows the entry before
// (the first press keeps what was being typed as the draft), ctrl+Down the
// one after and, past the newest, the draft again; Esc puts the draft back.
// The window shows what each call returns, text and options.
#pragma once

#include <cstddef>
#include <optional>

#include "commands/core/send_history.h"

namespace commands {

class HistoryNavigator {
public:
    explicit HistoryNavigator(const SendHistory &history) : history_(history) {}

    // ctrl+Up; current is what the memo shows now.  Nothing when there is
    // no older entry (the memo stays as it is).
    std::optional<HistoryEntry> Back(const HistoryEntry &current);
    // ctrl+Down.  Nothing when not walking.
    std::optional<HistoryEntry> Forward();
    // Esc: the draft, and the walk ends.  Nothing when not walking.
    std::optional<HistoryEntry> Escape();
    // A send, or the history changed: the walk ends, the draft is dropped.
    void Reset();
    bool Walking() const { return position_.has_value(); }

private:
    const SendHistory &history_;
    std::optional<std::size_t> position_; // the entry shown
    HistoryEntry draft_;
};

} // namespace commands
