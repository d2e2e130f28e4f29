#include "memo/view/memo_accessible_notices.h"

#include <algorithm>
#include <climits>
#include <utility>

#include "memo/view/gbk_display.h"
#include "memo/view/memo_accessible_text.h"
#include "memo/view/memo_view.h"

namespace {

// Qt counts characters in int; a history beyond that is told at its edge.
int ToInt(uint64_t value) { return int(std::min<uint64_t>(value, INT_MAX)); }

} // namespace

void MemoAccessibleNotices::Post(QAccessibleEvent &&event)
{
    if (testListener_)
        testListener_(&event);
    else
        QAccessible::updateAccessibility(&event);
}

MemoAccessibleNotices::MemoAccessibleNotices(MemoView &view, MemoDocument &document) : view_(view), document_(document)
{
    frame_.setSingleShot(true);
    frame_.setInterval(MemoView::kRefreshIntervalMs);
    QObject::connect(&frame_, &QTimer::timeout, [this] { Flush(); });
    document_.AddObserver(this);
}

MemoAccessibleNotices::~MemoAccessibleNotices() { document_.RemoveObserver(this); }

void MemoAccessibleNotices::Schedule()
{
    if (!frame_.isActive())
        frame_.start();
}

void MemoAccessibleNotices::NoteAppending()
{
    if (!appendPending_) {
        const textstore::TextStore &store = document_.Store();
        appendPending_ = true;
        appendFromSize_ = store.Size();
        appendFromCount_ = store.Positions();
        std::string last;
        if (appendFromSize_ > 0)
            store.Read(appendFromSize_ - 1, 1, last);
        lastByte_ = last.empty() ? 0 : static_cast<unsigned char>(last[0]);
    }
    Schedule();
}

void MemoAccessibleNotices::Flush()
{
    frame_.stop();
    if (!Listening()) {
        appendPending_ = false;
        return;
    }
    if (appendPending_)
        TellAppend();
    TellMoves();
}

void MemoAccessibleNotices::TellAppend()
{
    appendPending_ = false;
    const textstore::TextStore &store = document_.Store();
    const uint64_t count = store.Positions();
    // A lone lead byte that was the last character pairs with the first new
    // byte: that character changed, the one before it did not.
    const uint64_t from = store.PositionOfOffset(appendFromSize_);
    if (count <= from)
        return;
    const uint64_t shownFrom = count - from > kMaxNoticeChars ? count - kMaxNoticeChars : from;
    const QString inserted = memoaccessible::ShownText(store, shownFrom, count);
    if (from < appendFromCount_ && shownFrom == from)
        Post(QAccessibleTextUpdateEvent(&view_, ToInt(from), QString(QChar(gbk::ByteChar(lastByte_))), inserted));
    else
        Post(QAccessibleTextInsertEvent(&view_, ToInt(shownFrom), inserted));
}

void MemoAccessibleNotices::TellMoves()
{
    const textstore::TextStore &store = document_.Store();
    const uint64_t caret = store.PositionOfOffset(view_.CaretOffset());
    const uint64_t selBegin = view_.SelStart();
    const uint64_t selEnd = selBegin + view_.SelLength();
    if (selBegin != selBegin_ || selEnd != selEnd_) {
        selBegin_ = selBegin;
        selEnd_ = selEnd;
        QAccessibleTextSelectionEvent event(&view_, ToInt(selBegin), ToInt(selEnd));
        event.setCursorPosition(ToInt(caret));
        Post(std::move(event));
    }
    if (caret != caret_) {
        caret_ = caret;
        Post(QAccessibleTextCursorEvent(&view_, ToInt(caret)));
    }
}

void MemoAccessibleNotices::Editing(uint64_t begin, uint64_t end)
{
    edit_.told = Listening();
    if (!edit_.told)
        return;
    Flush(); // what came before the edit is told before it
    const textstore::TextStore &store = document_.Store();
    edit_.begin = store.PositionOfOffset(begin);
    edit_.end = store.PositionOfOffset(end);
    edit_.oldCount = store.Positions();
    edit_.removed = memoaccessible::ShownText(store, edit_.begin, std::min(edit_.end, edit_.begin + kMaxNoticeChars));
}

void MemoAccessibleNotices::Edited(uint64_t, uint64_t, uint64_t)
{
    if (!std::exchange(edit_.told, false) || !Listening())
        return;
    const textstore::TextStore &store = document_.Store();
    // A pair formed or broken at the edit's edges changes the count by one
    // more or less than the edit did: the count decides.
    const uint64_t kept = edit_.oldCount - (edit_.end - edit_.begin);
    const uint64_t count = store.Positions();
    const uint64_t insertedCount = count > kept ? count - kept : 0;
    const QString inserted =
        memoaccessible::ShownText(store, edit_.begin, edit_.begin + std::min(insertedCount, kMaxNoticeChars));
    if (!edit_.removed.isEmpty() && !inserted.isEmpty())
        Post(QAccessibleTextUpdateEvent(&view_, ToInt(edit_.begin), edit_.removed, inserted));
    else if (!edit_.removed.isEmpty())
        Post(QAccessibleTextRemoveEvent(&view_, ToInt(edit_.begin), edit_.removed));
    else if (!inserted.isEmpty())
        Post(QAccessibleTextInsertEvent(&view_, ToInt(edit_.begin), inserted));
    edit_.removed.clear();
    TellMoves();
}
