#include "memo/view/memo_view.h"

#include "memo/view/memo_accessible.h"
#include "memo/view/memo_clipboard.h"
#include "memo/view/memo_gutter.h"
#include "memo/view/memo_hex_view.h"
#include "memo/view/memo_marks.h"
#include "memo/view/memo_scroll_bar.h"

#include <algorithm>
#include <climits>

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QtMath>

namespace {

// Layouts kept for paragraphs seen lately; more than a few screens' worth
// are dropped at the next refresh.
constexpr std::size_t kMaxLayouts = 512;
// A plain text editor's default tab stop distance.
constexpr qreal kTabStopDistance = 80;

// Behind the ranges a tool highlights (the find bar's other matches).
const QColor kFindHighlight(0xFF, 0xE0, 0x70);

// Wide enough that a line never wraps.
constexpr qreal kNoWrapWidth = 1e6;

// Breaks a layout's text into rows of the given width, one under the other;
// returns their total height.
qreal BreakIntoRows(QTextLayout &layout, qreal width)
{
    layout.beginLayout();
    qreal y = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
    return y;
}

// As BreakIntoRows, with a band of bandHeight for each mark between the
// rows: before the first row for a mark at character 0, else below the row
// that holds the character before the mark.  charIndex: each mark's
// character, in order.
qreal BreakIntoRowsAroundMarks(QTextLayout &layout, qreal width, const std::vector<int> &charIndex, qreal bandHeight,
                               std::vector<qreal> &bandTops, std::vector<qreal> &ticks, qreal &trailing)
{
    std::size_t next = 0;
    layout.beginLayout();
    qreal y = 0;
    qreal lastBottom = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        if (line.lineNumber() == 0) {
            for (; next < charIndex.size() && charIndex[next] == 0; ++next) {
                bandTops.push_back(y);
                ticks.push_back(-1);
                y += bandHeight;
            }
        }
        line.setPosition(QPointF(0, y));
        y += line.height();
        lastBottom = y;
        const int end = line.textStart() + line.textLength();
        for (; next < charIndex.size() && charIndex[next] <= end; ++next) {
            bandTops.push_back(y);
            ticks.push_back(charIndex[next] < end ? line.cursorToX(charIndex[next]) : -1);
            y += bandHeight;
        }
    }
    layout.endLayout();
    for (; next < charIndex.size(); ++next) { // past the last row's end: below it
        bandTops.push_back(y);
        ticks.push_back(-1);
        y += bandHeight;
    }
    trailing = y - lastBottom;
    return y;
}

} // namespace

// ---- A laid-out paragraph ----

int MemoView::Laid::CharIndex(uint64_t offset) const
{
    const uint64_t length = paragraph.contentEnd - paragraph.start;
    const uint64_t rel = offset <= paragraph.start ? 0 : std::min(offset - paragraph.start, length);
    const auto it = std::upper_bound(shown.offsets.begin(), shown.offsets.end(), uint32_t(rel));
    return int(it - shown.offsets.begin()) - 1;
}

uint64_t MemoView::Laid::OffsetOf(int charIndex) const
{
    const int n = int(shown.offsets.size()) - 1;
    return paragraph.start + shown.offsets[std::size_t(std::clamp(charIndex, 0, n))];
}

// ---- Construction ----

MemoView::MemoView() : MemoView(std::make_shared<MemoDocument>(memodisplay::kEncoding)) {}

MemoView::MemoView(std::shared_ptr<MemoDocument> document)
    : document_(std::move(document)), store_(document_->Store()), hold_(*this, [this] { JumpToEnd(); })
{
    document_->AddObserver(this);
    InstallMemoAccessibleFactory();
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    scrollBar_ = MemoScrollBar::InstallOn(*this);
    refreshTimer_.setSingleShot(true);
    refreshTimer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&refreshTimer_, &QTimer::timeout, this, [this] { Refresh(); });
    // The selection shows while the focus is anywhere inside the memo (the
    // find bar): repaint when it comes or goes through a widget inside.
    focusWatch_ = QObject::connect(qApp, &QApplication::focusChanged, this, [this](QWidget *from, QWidget *to) {
        if ((from && isAncestorOf(from)) || (to && isAncestorOf(to))) {
            viewport()->update();
            if (hex_)
                hex_->viewport()->update();
        }
    });
}

// The focus leaves the widgets inside while QWidget's destructor runs: the
// watch must not see that.
MemoView::~MemoView()
{
    QObject::disconnect(focusWatch_);
    document_->RemoveObserver(this);
}

// ---- The text ----

void MemoView::AppendReceived(const char *bytes, std::size_t count)
{
    AppendReceived(bytes, count, document_->Clock().Now());
}

void MemoView::AppendReceived(const char *bytes, std::size_t count, history::Millis time)
{
    document_->Append(bytes, count, time);
}

void MemoView::Appended(uint64_t, uint64_t oldParagraphs)
{
    // Rows only grow when bytes are added to a paragraph, but a pair
    // completed at a cut moves the cut and takes a row from the paragraph
    // the append extends: the top must stay on a row it has.
    if (top_.paragraph + 1 >= oldParagraphs && top_.row > 0)
        ClampTop();
    if (hold_.Held()) {
        hold_.DataArrived();
    } else {
        document_->Select(0, store_.Size());
        revealPending_ = true;
    }
    ScheduleRefresh();
}

void MemoView::Edited(uint64_t, uint64_t, uint64_t)
{
    ClampTop();
    TextChanged();
}

void MemoView::SelectionMoved() { goalX_ = -1; }

// ---- Selection in text positions ----

void MemoView::SetSelStart(uint64_t start)
{
    document_->SetSelStart(start);
    viewport()->update();
    if (hexShown_)
        hex_->viewport()->update();
}

void MemoView::SetSelLength(uint64_t length)
{
    document_->SetSelLength(length);
    RevealCaret();
}

// ---- Layout ----

int MemoView::LayoutWidth() const { return std::max(1, viewport()->width() - kMargin - TextLeft()); }

int MemoView::ViewHeight() const { return std::max(1, viewport()->height() - 2 * kMargin); }

void MemoView::DropLayouts() { layouts_.clear(); }

MemoView::Laid &MemoView::Lay(uint64_t index)
{
    // The width is taken up only on a resize, so that layouts a caller holds
    // stay valid while it lays out more.
    if (laidWidth_ < 0)
        laidWidth_ = LayoutWidth();
    const int width = laidWidth_;
    const textstore::Paragraph paragraph = store_.ParagraphAt(index);
    std::unique_ptr<Laid> &slot = layouts_[paragraph.start];
    // Appends never change bytes already held, so the same range shows the same.
    if (slot && slot->paragraph.contentEnd == paragraph.contentEnd) {
        slot->paragraph = paragraph;
        return *slot;
    }
    slot = std::make_unique<Laid>();
    Laid &laid = *slot;
    laid.paragraph = paragraph;
    std::string bytes;
    store_.Read(paragraph.start, paragraph.contentEnd - paragraph.start, bytes);
    memodisplay::Show(bytes.data(), bytes.size(), laid.shown);

    QTextOption option;
    option.setWrapMode(wordWrap_ ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    option.setTabStopDistance(kTabStopDistance);
    laid.layout.setText(laid.shown.text);
    laid.layout.setFont(font());
    laid.layout.setTextOption(option);
    laid.layout.setCacheEnabled(true);
    const qreal rowWidth = wordWrap_ ? width : kNoWrapWidth;
    // The mark at the very end belongs to the last paragraph.
    const bool last = paragraph.index + 1 == store_.ParagraphCount();
    const std::vector<history::Mark> marks =
        document_->Marks().Between(paragraph.start, last ? paragraph.end + 1 : paragraph.end);
    if (marks.empty()) {
        laid.height = qCeil(BreakIntoRows(laid.layout, rowWidth));
        return laid;
    }
    std::vector<int> charIndex;
    for (const history::Mark &mark : marks)
        charIndex.push_back(laid.CharIndex(mark.offset));
    std::vector<qreal> tops, ticks;
    laid.height = qCeil(BreakIntoRowsAroundMarks(laid.layout, rowWidth, charIndex, memomarks::BandHeight(fontMetrics()),
                                                 tops, ticks, laid.trailing));
    for (std::size_t i = 0; i < marks.size(); ++i)
        laid.bands.push_back({tops[i], ticks[i], marks[i]});
    return laid;
}

// ---- Scrolling ----

namespace {

bool Before(uint64_t p1, int r1, uint64_t p2, int r2) { return p1 < p2 || (p1 == p2 && r1 < r2); }

} // namespace

MemoView::RowPos MemoView::TopShowingBottomRow(RowPos bottom)
{
    const qreal available = ViewHeight();
    Laid &laid = Lay(bottom.paragraph);
    const QTextLine bottomLine = laid.layout.lineAt(std::clamp(bottom.row, 0, laid.Rows() - 1));
    // Paragraph top to the row's bottom, and to the marks below the last row.
    const qreal fromTop =
        bottomLine.y() + bottomLine.height() + (bottomLine.lineNumber() + 1 == laid.Rows() ? laid.trailing : 0);
    auto firstFitting = [&](Laid &l, qreal below, int lastRow) {
        for (int r = 0; r <= lastRow; ++r)
            if (below - l.layout.lineAt(r).y() <= available)
                return r;
        return lastRow;
    };
    if (fromTop > available)
        return {bottom.paragraph, firstFitting(laid, fromTop, bottomLine.lineNumber())};
    qreal used = fromTop;
    for (uint64_t p = bottom.paragraph; p > 0; --p) {
        Laid &previous = Lay(p - 1);
        if (used + previous.height <= available) {
            used += previous.height;
            continue;
        }
        const int row = firstFitting(previous, used + previous.height, previous.Rows() - 1);
        if (used + previous.height - previous.layout.lineAt(row).y() <= available)
            return {p - 1, row};
        return {p, 0};
    }
    return {0, 0};
}

MemoView::RowPos MemoView::EndTop()
{
    const uint64_t last = store_.ParagraphCount() - 1;
    return TopShowingBottomRow({last, Lay(last).Rows() - 1});
}

MemoView::RowPos MemoView::Moved(RowPos from, int rows)
{
    RowPos pos = from;
    const uint64_t count = store_.ParagraphCount();
    while (rows > 0) {
        const int left = Lay(pos.paragraph).Rows() - 1 - pos.row;
        if (rows <= left) {
            pos.row += rows;
            break;
        }
        if (pos.paragraph + 1 >= count) {
            pos.row += left;
            break;
        }
        rows -= left + 1;
        ++pos.paragraph;
        pos.row = 0;
    }
    while (rows < 0) {
        if (-rows <= pos.row) {
            pos.row += rows;
            break;
        }
        if (pos.paragraph == 0) {
            pos.row = 0;
            break;
        }
        rows += pos.row + 1;
        --pos.paragraph;
        pos.row = Lay(pos.paragraph).Rows() - 1;
    }
    return pos;
}

MemoView::RowPos MemoView::Clamped(RowPos pos)
{
    pos.paragraph = std::min(pos.paragraph, store_.ParagraphCount() - 1);
    pos.row = std::clamp(pos.row, 0, Lay(pos.paragraph).Rows() - 1);
    return pos;
}

void MemoView::ClampTop() { top_ = Clamped(top_); }

void MemoView::ScrollTo(RowPos top)
{
    top = Clamped(top);
    const RowPos end = EndTop();
    if (Before(end.paragraph, end.row, top.paragraph, top.row))
        top = end;
    top_ = top;
    SyncScrollBar(end);
    hold_.ViewMoved(!Before(top_.paragraph, top_.row, end.paragraph, end.row));
    viewport()->update();
}

void MemoView::ScrollRows(int rows) { ScrollTo(Moved(top_, rows)); }

// The scroll bar counts paragraphs; its last value stands for the top that
// shows the end, which may lie inside a paragraph.
void MemoView::SyncScrollBar(RowPos end)
{
    scrollMax_ = end.paragraph;
    int shown = 0;
    ForEachParagraphFromTop([&](Laid &, qreal top) {
        if (top - kMargin >= ViewHeight())
            return false;
        ++shown;
        return true;
    });
    const MemoScrollBar::Changes changes(*scrollBar_);
    syncingScrollBar_ = true;
    scrollBar_->setRange(0, int(std::min<uint64_t>(scrollMax_, INT_MAX)));
    scrollBar_->setPageStep(std::max(1, shown - 1));
    scrollBar_->setValue(int(std::min<uint64_t>(top_.paragraph, INT_MAX)));
    syncingScrollBar_ = false;
}

void MemoView::scrollContentsBy(int, int)
{
    if (syncingScrollBar_)
        return;
    const uint64_t value = uint64_t(std::max(0, verticalScrollBar()->value()));
    top_ = value >= scrollMax_ ? EndTop() : RowPos{value, 0};
    hold_.ViewMoved(value >= scrollMax_);
    viewport()->update();
}

void MemoView::ScheduleRefresh()
{
    if (refreshTimer_.isActive())
        return;
    const qint64 since = sinceRefresh_.isValid() ? sinceRefresh_.elapsed() : kRefreshIntervalMs;
    refreshTimer_.start(int(std::max<qint64>(0, kRefreshIntervalMs - since)));
}

void MemoView::Refresh()
{
    refreshTimer_.stop();
    sinceRefresh_.start();
    if (layouts_.size() > kMaxLayouts)
        DropLayouts();
    if (hexShown_) {
        // The text view is not laid out while hidden; showing it again
        // places it by the hex view's top.
        hex_->Refresh(std::exchange(revealPending_, false));
        return;
    }
    if (revealPending_) {
        revealPending_ = false;
        RevealCaret();
    } else {
        ScrollTo(top_);
    }
}

MemoView::RowPos MemoView::CaretRow()
{
    Laid &laid = LayAt(Caret());
    const QTextLine line = laid.layout.lineForTextPosition(laid.CharIndex(Caret()));
    return {laid.paragraph.index, line.isValid() ? line.lineNumber() : 0};
}

void MemoView::RevealCaret()
{
    revealPending_ = false;
    if (hexShown_) {
        hex_->RevealCaret();
        return;
    }
    const RowPos caret = CaretRow();
    if (Before(caret.paragraph, caret.row, top_.paragraph, top_.row)) {
        ScrollTo(caret);
        return;
    }
    const RowPos needed = TopShowingBottomRow(caret);
    ScrollTo(Before(top_.paragraph, top_.row, needed.paragraph, needed.row) ? needed : top_);
}

void MemoView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    if (LayoutWidth() != laidWidth_) {
        DropLayouts();
        laidWidth_ = LayoutWidth();
    }
    PlaceChildren();
    Refresh();
}

// ---- Painting ----

QRect MemoView::CaretRect()
{
    const uint64_t caret = Caret();
    const uint64_t caretParagraph = store_.ParagraphOf(caret).index;
    if (caretParagraph < top_.paragraph)
        return {};
    QRect rect;
    ForEachParagraphFromTop([&](Laid &laid, qreal top) {
        if (laid.paragraph.index > top_.paragraph && top > viewport()->height())
            return false;
        if (laid.paragraph.index < caretParagraph)
            return true;
        const int index = laid.CharIndex(caret);
        const QTextLine line = laid.layout.lineForTextPosition(index);
        if (line.isValid()) {
            const qreal x = TextLeft() + line.cursorToX(index);
            rect = QRect(qFloor(x), qFloor(top + line.y()), 1, qCeil(line.height()));
        }
        return false;
    });
    return rect;
}

QRect MemoView::CharRect(uint64_t offset)
{
    if (hexShown_ || offset >= store_.Size())
        return {};
    const uint64_t paragraph = store_.ParagraphOf(offset).index;
    if (paragraph < top_.paragraph)
        return {};
    QRect rect;
    ForEachParagraphFromTop([&](Laid &laid, qreal top) {
        if (laid.paragraph.index > top_.paragraph && top > viewport()->height())
            return false;
        if (laid.paragraph.index < paragraph)
            return true;
        const int index = laid.CharIndex(offset);
        const QTextLine line = laid.layout.lineForTextPosition(index);
        if (line.isValid()) {
            const qreal x = line.cursorToX(index), next = line.cursorToX(index + 1);
            rect = QRect(qFloor(TextLeft() + x), qFloor(top + line.y()), std::max(1, qCeil(next - x)),
                         qCeil(line.height()));
        }
        return false;
    });
    return rect;
}

bool MemoView::CaretInView()
{
    const QRect caret = CaretRect();
    return caret.isValid() && caret.top() >= 0 && caret.bottom() < viewport()->height();
}

QString MemoView::TopParagraphText() { return Lay(top_.paragraph).shown.text; }

QString MemoView::ShownText(uint64_t first, uint64_t count)
{
    QString out;
    const uint64_t end = store_.ParagraphCount() - first < count ? store_.ParagraphCount() : first + count;
    memodisplay::ShownParagraph shown;
    std::string bytes;
    for (uint64_t p = first; p < end; ++p) {
        const textstore::Paragraph paragraph = store_.ParagraphAt(p);
        bytes.clear();
        store_.Read(paragraph.start, paragraph.contentEnd - paragraph.start, bytes);
        memodisplay::Show(bytes.data(), bytes.size(), shown);
        out += shown.text;
        if (paragraph.end > paragraph.contentEnd)
            out += u'\n';
    }
    return out;
}

void MemoView::paintEvent(QPaintEvent *)
{
    if (hexShown_)
        return; // covered by the hex view
    document_->Showing();
    QPainter painter(viewport());
    const QPalette &pal = palette();
    painter.setPen(pal.color(QPalette::Text));
    const bool focused = hasFocus();
    const bool selectionShown = FocusWithin();
    const uint64_t count = store_.ParagraphCount();
    const uint64_t selBegin = SelectionBegin(), selEnd = SelectionEnd();
    const uint64_t caret = Caret();
    const int height = viewport()->height();
    const int textLeft = TextLeft();
    const qreal bandHeight = memomarks::BandHeight(fontMetrics());

    std::vector<memohighlight::ByteRange> matches;
    if (highlight_) {
        uint64_t begin = UINT64_MAX, end = 0;
        ForEachParagraphFromTop([&](Laid &laid, qreal top) {
            if (top >= height)
                return false;
            begin = std::min(begin, laid.paragraph.start);
            end = laid.paragraph.end;
            return true;
        });
        matches = highlight_(store_, begin, end);
    }

    // The text being composed may take more rows than its paragraph: what
    // follows it moves down by the difference.
    qreal grown = 0;
    ForEachParagraphFromTop([&](Laid &laid, qreal top) {
        const qreal y = top + grown;
        if (y >= height)
            return false;
        const textstore::Paragraph &para = laid.paragraph;
        const QPointF origin(textLeft, y);
        if (showTimes_ && para.start < store_.Size()) {
            const QTextLine first = laid.layout.lineAt(0);
            memogutter::DrawTime(painter, kMargin, y + first.y() + first.ascent(), GutterTime(laid));
        }
        for (const Band &band : laid.bands)
            memomarks::DrawBand(painter, QRectF(kMargin, y + band.y, viewport()->width() - 2 * kMargin, bandHeight),
                                band.mark, band.tickX >= 0 ? textLeft + band.tickX : -1);
        QList<QTextLayout::FormatRange> selections;
        auto addRange = [&](uint64_t begin, uint64_t end, const QBrush &background, const QBrush &foreground) {
            QTextLayout::FormatRange range;
            range.start = laid.CharIndex(std::max(begin, para.start));
            range.length = laid.CharIndex(std::min(end, para.contentEnd)) - range.start;
            range.format.setBackground(background);
            if (foreground.style() != Qt::NoBrush)
                range.format.setForeground(foreground);
            if (range.length > 0)
                selections.append(range);
        };
        for (const memohighlight::ByteRange &m : matches) // a few in view
            if (m.begin < para.end && m.end > para.start)
                addRange(m.begin, m.end, kFindHighlight, Qt::NoBrush);
        if (selectionShown && selEnd > selBegin && selEnd > para.start && selBegin < para.end)
            addRange(selBegin, selEnd, pal.brush(QPalette::Highlight), pal.brush(QPalette::HighlightedText));
        const bool caretHere = caret >= para.start && (caret < para.end || para.index + 1 == count);
        if (caretHere && !preedit_.isEmpty()) {
            // The text being composed shows at the caret, underlined.
            const int index = laid.CharIndex(caret);
            QTextLayout composing(laid.shown.text, font());
            composing.setTextOption(laid.layout.textOption());
            composing.setPreeditArea(index, preedit_);
            const qreal h = BreakIntoRows(composing, wordWrap_ ? laidWidth_ : kNoWrapWidth);
            composing.draw(&painter, origin);
            if (focused)
                composing.drawCursor(&painter, origin, index + int(preedit_.size()), 1);
            grown += std::max<qreal>(h, laid.height) - laid.height;
            return true;
        }
        laid.layout.draw(&painter, origin, selections);
        if (caretHere && focused && caretShown_)
            laid.layout.drawCursor(&painter, origin, laid.CharIndex(caret), 1);
        return true;
    });
}

// ---- Editing ----

void MemoView::TextChanged()
{
    DropLayouts();
    goalX_ = -1;
    RestartBlink();
    RevealCaret();
}

void MemoView::ReplaceSelection(const std::string &bytes, bool typing) { document_->ReplaceSelection(bytes, typing); }

void MemoView::Undo()
{
    if (!hexShown_)
        document_->Undo();
}

void MemoView::SelectAll()
{
    if (hexShown_) {
        hex_->SelectAll();
        return;
    }
    document_->Select(0, store_.Size());
    PutSelectionOnClipboard(QClipboard::Selection);
    RevealCaret();
}

void MemoView::PutSelectionOnClipboard(int mode) const
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (!HasSelection() || (mode == QClipboard::Selection && !clipboard->supportsSelection()))
        return;
    document_->Showing();
    const uint64_t begin = SelectionBegin();
    clipboard->setMimeData(new MemoClipboardData(store_.Slice(begin, SelectionEnd() - begin)), QClipboard::Mode(mode));
}

void MemoView::Copy() const
{
    if (hexShown_)
        hex_->Copy();
    else
        PutSelectionOnClipboard(QClipboard::Clipboard);
}

void MemoView::Cut()
{
    if (!HasSelection() || hexShown_)
        return;
    Copy();
    DeleteSelection();
}

void MemoView::Paste()
{
    if (hexShown_)
        return;
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    if (!data)
        return;
    // Our own copy pastes as the very bytes it was made of.
    if (const auto *own = dynamic_cast<const MemoClipboardData *>(data)) {
        ReplaceSelection(own->Bytes());
        return;
    }
    if (data->hasText())
        ReplaceSelection(memodisplay::TypedBytes(data->text()));
}

void MemoView::TypeText(QStringView text)
{
    if (!hexShown_)
        ReplaceSelection(memodisplay::TypedBytes(text), true);
}

void MemoView::DeleteSelection()
{
    if (!hexShown_)
        ReplaceSelection(std::string());
}

void MemoView::SetWordWrap(bool wrap)
{
    if (wrap == wordWrap_)
        return;
    wordWrap_ = wrap;
    DropLayouts();
    Refresh();
}
