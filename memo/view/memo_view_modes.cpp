// The receive history's additions to MemoView: the marks between the rows,
// and the ways of showing the history (times gutter, hex view, held view, the
// highlight a tool asks for, a reserved bottom edge).  Each lives in a room
// of its own (memo_gutter, memo_hex_view, memo_hold, memo_marks,
// memo_highlight); this file hooks them into the view.
#include <algorithm>
#include <iterator>

#include <QApplication>
#include <QScrollBar>

#include "memo/view/memo_gutter.h"
#include "memo/view/memo_hex_view.h"
#include "memo/view/memo_view.h"

// ---- The history beside the text ----

void MemoView::MarkAdded(uint64_t offset)
{
    // The paragraph that draws it is laid out again with its band.
    layouts_.erase(store_.ParagraphOf(offset).start);
    // A view that follows the appends keeps the end, and so the mark, in view.
    if (!hold_.Held() && Caret() == offset)
        revealPending_ = true;
    ScheduleRefresh();
}

// ---- How the history is shown ----

const QString &MemoView::GutterTime(Laid &laid)
{
    if (laid.time.isEmpty())
        laid.time = memogutter::TimeText(document_->Times().TimeAt(laid.paragraph.start));
    return laid.time;
}

QStringList MemoView::GutterTimesInView()
{
    QStringList times;
    if (!showTimes_ || hexShown_)
        return times;
    ForEachParagraphFromTop([&](Laid &laid, qreal top) {
        if (top >= viewport()->height())
            return false;
        if (laid.paragraph.start < store_.Size())
            times << GutterTime(laid);
        return true;
    });
    return times;
}

int MemoView::TextLeft() const { return kMargin + (showTimes_ ? memogutter::Width(fontMetrics()) : 0); }

void MemoView::ViewStateChanged()
{
    if (OnViewStateChanged)
        OnViewStateChanged();
}

void MemoView::SetShowTimes(bool show)
{
    if (show == showTimes_)
        return;
    showTimes_ = show;
    // The text wraps in the width the gutter leaves.
    DropLayouts();
    laidWidth_ = LayoutWidth();
    if (hex_)
        hex_->LayoutChanged();
    Refresh();
    ViewStateChanged();
}

void MemoView::SetHexView(bool hex)
{
    if (hex == hexShown_)
        return;
    // The focus goes with the view, also while the window is not active.
    const QWidget *focus = window()->focusWidget();
    const bool hadFocus = focus && (focus == this || isAncestorOf(focus));
    // The same byte stays at the top of the view.
    const uint64_t top = TopOffset();
    if (hex) {
        if (!hex_)
            hex_ = new MemoHexView(*this);
        hexShown_ = true;
        hex_->SetBottomReserve(bottomReserve_);
        hex_->setVerticalScrollBarPolicy(verticalScrollBarPolicy());
        PlaceChildren();
        hex_->ScrollToOffset(top);
        hex_->show();
        setFocusProxy(hex_);
        if (hadFocus)
            hex_->setFocus();
    } else {
        hexShown_ = false;
        setFocusProxy(nullptr);
        hex_->hide();
        if (hadFocus)
            setFocus();
        const textstore::Paragraph paragraph = store_.ParagraphOf(top);
        Laid &laid = Lay(paragraph.index);
        const QTextLine line = laid.layout.lineForTextPosition(laid.CharIndex(top));
        ScrollTo({paragraph.index, line.isValid() ? line.lineNumber() : 0});
    }
    ViewStateChanged();
}

void MemoView::SetHoldView(bool hold)
{
    if (hold == hold_.Held())
        return;
    hold_.SetHeld(hold);
    ViewStateChanged();
}

void MemoView::JumpToEnd()
{
    if (hexShown_)
        hex_->ScrollToEnd();
    else
        ScrollTo(EndTop());
}

uint64_t MemoView::TopOffset()
{
    if (hexShown_)
        return hex_->TopOffset();
    Laid &laid = Lay(top_.paragraph);
    return laid.OffsetOf(laid.layout.lineAt(top_.row).textStart());
}

void MemoView::SelectBytes(uint64_t begin, uint64_t end)
{
    if (end < begin)
        std::swap(begin, end);
    const uint64_t size = store_.Size();
    begin = store_.StopAtOrBefore(std::min(begin, size));
    const uint64_t endStop = store_.StopAtOrBefore(std::min(end, size));
    const uint64_t caret = endStop < end ? store_.NextStop(endStop) : endStop;
    // The end first, then the start, so that the start shows when both
    // cannot.
    document_->Select(begin, caret);
    RevealCaret();
    document_->Select(caret, begin);
    RevealCaret();
    document_->Select(begin, caret);
    if (hexShown_)
        hex_->viewport()->update();
    else
        viewport()->update();
}

void MemoView::SetHighlight(memohighlight::Finder finder)
{
    highlight_ = std::move(finder);
    viewport()->update();
    if (hex_)
        hex_->viewport()->update();
}

void MemoView::SetBottomReserve(int px)
{
    bottomReserve_ = std::max(0, px);
    setViewportMargins(0, 0, 0, bottomReserve_);
    if (hex_)
        hex_->SetBottomReserve(bottomReserve_);
    PlaceChildren();
}

bool MemoView::FocusWithin() const
{
    const QWidget *focus = QApplication::focusWidget();
    return focus && (focus == this || isAncestorOf(focus));
}

void MemoView::PlaceChildren()
{
    if (hex_)
        hex_->setGeometry(rect());
    const QWidget *surface = hexShown_ ? hex_->viewport() : viewport();
    hold_.Place(QRect(surface->mapTo(this, QPoint(0, 0)), surface->size()));
    if (!hexShown_)
        return;
    // The hex view covers the text view; the new-data mark and any widget
    // put over the memo (the find bar) stay above it.
    hex_->raise();
    const QWidget *own[] = {hex_, viewport(), verticalScrollBar()->parentWidget(),
                            horizontalScrollBar()->parentWidget()};
    for (QObject *child : children()) {
        auto *widget = qobject_cast<QWidget *>(child);
        if (widget && std::find(std::begin(own), std::end(own), widget) == std::end(own))
            widget->raise();
    }
    hold_.Raise();
}
