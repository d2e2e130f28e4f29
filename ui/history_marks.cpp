#include "ui/history_marks.h"

#include <chrono>
#include <map>

#include "platform/vcl/memo.h"

namespace {

std::map<const TMemo *, std::vector<history::Mark>> &Registry()
{
    static std::map<const TMemo *, std::vector<history::Mark>> marks;
    return marks;
}

} // namespace

// Kept beside the memo until its history carries marks itself.
void PutHistoryMark(TMemo *memo, history::MarkKind kind)
{
    const auto now =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    Registry()[memo].push_back({static_cast<uint64_t>(memo->GetTextLen()), now, kind});
}

std::vector<history::Mark> HistoryMarksOf(const TMemo *memo)
{
    auto it = Registry().find(memo);
    return it == Registry().end() ? std::vector<history::Mark>{} : it->second;
}
