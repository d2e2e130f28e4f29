#include "memo/view/memo_hex_view.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>

#include "memo/view/caret_keys.h"
#include "memo/view/glyph_warmup.h"
#include "memo/view/memo_display.h"
#include "memo/view/memo_gutter.h"
#include "memo/view/memo_hex_clipboard.h"
#include "memo/view/memo_marks.h"
#include "memo/view/memo_scroll_bar.h"
#include "memo/view/memo_view.h"

namespace {

constexpr int kMargin = MemoView::kMargin;
constexpr int kBytesPerRow = int(history::kBytesPerRow);
// "HH:MM:SS.mmm" and two blanks.
constexpr int kTimeColumns = 14;
// Glyphs of the characters column kept laid out; random bytes bring a few
// thousand CJK characters at most into view at a time.
constexpr std::size_t kMaxGlyphs = 4096;

const QColor kFindHighlight(0xFF, 0xE0, 0x70);
const char kHexDigits[] = "0123456789ABCDEF";

// Qt's own texts for a text field's menu, as the text view uses them.
QString MenuText(const char *text) { return QCoreApplication::translate("QWidgetTextControl", text); }

void AppendOffset(QString &out, uint64_t offset, int digits)
{
    for (int d = digits - 1; d >= 0; --d)
        out += QLatin1Char(kHexDigits[(offset >> (4 * d)) & 0xF]);
}

} // namespace

MemoHexView::MemoHexView(MemoView &memo)
    : QAbstractScrollArea(&memo), memo_(memo), document_(memo.SharedDocument()), store_(document_->Store())
{
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scrollBar_ = MemoScrollBar::InstallOn(*this);
    hide();
    UpdateFont();
}

MemoHexView::~MemoHexView() = default;

// ---- Rows and columns ----

MemoHexView::Rows MemoHexView::MakeRows() const { return Rows(document_->Times()); }

uint64_t MemoHexView::RowCount() const
{
    // An empty text still has the row the caret stands on.
    return store_.Size() == 0 ? 1 : std::max<uint64_t>(1, MakeRows().RowCount());
}

uint64_t MemoHexView::RowStart(uint64_t row) const { return store_.Size() == 0 ? 0 : MakeRows().RowStart(row); }

uint64_t MemoHexView::RowEnd(uint64_t row) const { return store_.Size() == 0 ? 0 : MakeRows().RowEnd(row); }

MemoHexView::Columns MemoHexView::ColumnsNow() const
{
    Columns c{};
    const uint64_t size = store_.Size();
    c.offsetDigits = 8;
    while (c.offsetDigits < 16 && (size >> (4 * c.offsetDigits)) != 0)
        ++c.offsetDigits;
    c.offset = memo_.ShowTimes() ? kTimeColumns : 0;
    c.hex = c.offset + c.offsetDigits + 2;
    c.chars = c.hex + 3 * kBytesPerRow - 1 + 2;
    c.total = c.chars + kBytesPerRow;
    return c;
}

qreal MemoHexView::ColumnX(int column) const
{
    return kMargin + column * columnWidth_ - horizontalScrollBar()->value();
}

void MemoHexView::MarksOf(uint64_t row, uint64_t start, uint64_t end, std::vector<history::Mark> &before,
                          std::vector<history::Mark> &after) const
{
    // The mark at the very end belongs to the last row.
    const bool last = row + 1 >= RowCount();
    for (const history::Mark &mark : document_->Marks().Between(start, last ? end + 1 : end))
        (mark.offset == start ? before : after).push_back(mark);
}

int MemoHexView::RowHeight(uint64_t row) const
{
    std::vector<history::Mark> before, after;
    MarksOf(row, RowStart(row), RowEnd(row), before, after);
    return lineHeight_ + int(before.size() + after.size()) * bandHeight_;
}

int MemoHexView::ViewHeight() const { return std::max(1, viewport()->height() - 2 * kMargin); }

int MemoHexView::VisibleRows() const { return std::max(1, ViewHeight() / lineHeight_); }

std::vector<MemoHexView::RowBox> MemoHexView::RowsInView() const
{
    std::vector<RowBox> boxes;
    const uint64_t count = RowCount();
    qreal y = kMargin;
    for (uint64_t row = top_; row < count && y < viewport()->height(); ++row) {
        RowBox box;
        box.row = row;
        box.start = RowStart(row);
        box.end = RowEnd(row);
        MarksOf(row, box.start, box.end, box.before, box.after);
        box.top = y + qreal(box.before.size()) * bandHeight_;
        box.bottom = box.top + lineHeight_ + qreal(box.after.size()) * bandHeight_;
        y = box.bottom;
        boxes.push_back(std::move(box));
    }
    return boxes;
}

// ---- Scrolling ----

uint64_t MemoHexView::TopShowingBottomRow(uint64_t row) const
{
    int used = 0;
    for (uint64_t r = row + 1; r > 0; --r) {
        used += RowHeight(r - 1);
        if (used > ViewHeight())
            return std::min(r, row);
    }
    return 0;
}

uint64_t MemoHexView::EndTop() const { return TopShowingBottomRow(RowCount() - 1); }

void MemoHexView::ScrollTo(uint64_t top)
{
    const uint64_t end = EndTop();
    top_ = std::min(top, end);
    SyncScrollBars(end);
    memo_.ViewMoved(top_ >= end);
    viewport()->update();
}

void MemoHexView::SyncScrollBars(uint64_t endTop)
{
    syncing_ = true;
    const MemoScrollBar::Changes changes(*scrollBar_);
    scrollBar_->setRange(0, int(std::min<uint64_t>(endTop, INT_MAX)));
    scrollBar_->setPageStep(std::max(1, VisibleRows() - 1));
    scrollBar_->setValue(int(std::min<uint64_t>(top_, INT_MAX)));
    QScrollBar *side = horizontalScrollBar();
    const int content = int(std::ceil(ColumnsNow().total * columnWidth_)) + 2 * kMargin;
    side->setRange(0, std::max(0, content - viewport()->width()));
    side->setPageStep(viewport()->width());
    side->setSingleStep(std::max(1, int(columnWidth_)));
    syncing_ = false;
}

void MemoHexView::scrollContentsBy(int, int)
{
    if (syncing_)
        return;
    QScrollBar *bar = verticalScrollBar();
    const uint64_t end = EndTop();
    top_ = bar->value() >= bar->maximum() ? end : uint64_t(std::max(0, bar->value()));
    memo_.ViewMoved(top_ >= end);
    viewport()->update();
}

void MemoHexView::Refresh(bool reveal)
{
    if (reveal)
        RevealCaret();
    else
        ScrollTo(top_);
}

uint64_t MemoHexView::CaretRow() const
{
    return store_.Size() == 0 ? 0 : MakeRows().RowOf(std::min(document_->Caret(), store_.Size()));
}

void MemoHexView::RevealCaret()
{
    const uint64_t row = CaretRow();
    if (row < top_)
        ScrollTo(row);
    else
        ScrollTo(std::max(top_, TopShowingBottomRow(row)));
}

void MemoHexView::ScrollToOffset(uint64_t offset)
{
    ScrollTo(store_.Size() == 0 ? 0 : MakeRows().RowOf(std::min(offset, store_.Size())));
}

void MemoHexView::ScrollToEnd() { ScrollTo(EndTop()); }

uint64_t MemoHexView::TopOffset() const { return RowStart(top_); }

void MemoHexView::LayoutChanged() { ScrollTo(top_); }

void MemoHexView::SetBottomReserve(int px)
{
    setViewportMargins(0, 0, 0, px);
    ScrollTo(top_);
}

void MemoHexView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    ScrollTo(top_);
    memo_.PlaceChildren();
}

// ---- Painting ----

void MemoHexView::UpdateFont()
{
    mono_ = font();
    mono_.setFamilies({QStringLiteral("Liberation Mono"), QStringLiteral("DejaVu Sans Mono"),
                       QStringLiteral("WenQuanYi Micro Hei Mono"), QStringLiteral("Monospace")});
    mono_.setStyleHint(QFont::TypeWriter);
    const QFontMetricsF metrics(mono_);
    columnWidth_ = metrics.horizontalAdvance(QLatin1Char('0'));
    lineHeight_ = int(std::ceil(metrics.lineSpacing()));
    ascent_ = int(std::ceil(metrics.ascent()));
    bandHeight_ = memomarks::BandHeight(QFontMetrics(mono_));
    glyphs_.clear();
    glyphwarmup::Start(mono_);
}

const QStaticText &MemoHexView::Glyph(char16_t c)
{
    if (glyphs_.size() >= kMaxGlyphs)
        glyphs_.clear();
    auto [it, made] = glyphs_.try_emplace(c);
    if (made) {
        it->second.setTextFormat(Qt::PlainText);
        it->second.setText(QString(QChar(c)));
        it->second.prepare(QTransform(), mono_);
    }
    return it->second;
}

void MemoHexView::ComposeLatin(const Columns &cols, uint64_t start, const unsigned char *bytes, int count,
                               const bool *selected, QString &plain, QString &marked) const
{
    QString lead;
    if (memo_.ShowTimes() && start < store_.Size())
        lead = memogutter::TimeText(document_->Times().TimeAt(start));
    lead = lead.leftJustified(cols.offset, u' ');
    AppendOffset(lead, start, cols.offsetDigits);
    lead += QStringLiteral("  ");
    plain = lead;
    marked = QString(lead.size(), u' ');
    for (int i = 0; i < count; ++i) {
        const bool mark = selected && selected[i];
        QString &into = mark ? marked : plain;
        QString &other = mark ? plain : marked;
        if (i > 0) {
            plain += u' ';
            marked += u' ';
        }
        into += QLatin1Char(kHexDigits[bytes[i] >> 4]);
        into += QLatin1Char(kHexDigits[bytes[i] & 0xF]);
        other += QStringLiteral("  ");
    }
}

QString MemoHexView::RowText(uint64_t row) const
{
    const Columns cols = ColumnsNow();
    const uint64_t start = RowStart(row), end = RowEnd(row);
    std::string bytes;
    store_.Read(start, end - start, bytes);
    const auto *data = reinterpret_cast<const unsigned char *>(bytes.data());
    QString text, unused;
    ComposeLatin(cols, start, data, int(bytes.size()), nullptr, text, unused);
    text = text.leftJustified(cols.chars, u' ');
    char16_t chars[kBytesPerRow];
    memodisplay::HexRowChars(data, bytes.size(), chars);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        if (chars[i] != 0)
            text += QChar(chars[i]);
    return text;
}

void MemoHexView::paintEvent(QPaintEvent *)
{
    document_->Showing();
    QPainter painter(viewport());
    painter.setFont(mono_);
    const QPalette &pal = palette();
    const std::vector<RowBox> boxes = RowsInView();
    if (boxes.empty())
        return;
    const Columns cols = ColumnsNow();
    const textstore::TextStore &store = store_;
    const uint64_t first = boxes.front().start;
    std::string bytes;
    store.Read(first, boxes.back().end - first, bytes);

    const bool selectionShown = memo_.FocusWithin();
    const uint64_t selBegin = document_->SelectionBegin(), selEnd = document_->SelectionEnd();
    std::vector<memohighlight::ByteRange> matches;
    if (const memohighlight::Finder &highlight = memo_.Highlight())
        matches = highlight(store, store.StopAtOrBefore(first), boxes.back().end);
    auto matched = [&](uint64_t offset) {
        for (const memohighlight::ByteRange &m : matches)
            if (offset >= m.begin && offset < m.end)
                return true;
        return false;
    };

    const QColor text = pal.color(QPalette::Text);
    const QColor highlighted = pal.color(QPalette::HighlightedText);
    const qreal bandWidth = viewport()->width() - 2 * kMargin;
    const uint64_t caretRow = CaretRow();
    for (const RowBox &box : boxes) {
        qreal bandTop = box.top - qreal(box.before.size()) * bandHeight_;
        for (const history::Mark &mark : box.before) {
            memomarks::DrawBand(painter, QRectF(kMargin, bandTop, bandWidth, bandHeight_), mark, -1);
            bandTop += bandHeight_;
        }
        bandTop = box.top + lineHeight_;
        for (const history::Mark &mark : box.after) {
            const qreal tick = mark.offset > box.start && mark.offset < box.end
                                   ? ColumnX(cols.hex + 3 * int(mark.offset - box.start)) - columnWidth_ / 2
                                   : -1;
            memomarks::DrawBand(painter, QRectF(kMargin, bandTop, bandWidth, bandHeight_), mark, tick);
            bandTop += bandHeight_;
        }

        const int count = int(box.end - box.start);
        const auto *rowBytes = reinterpret_cast<const unsigned char *>(bytes.data()) + (box.start - first);
        // Backgrounds first: the selection over the find bar's matches.
        bool selected[kBytesPerRow] = {};
        for (int i = 0; i < count; ++i) {
            const uint64_t offset = box.start + uint64_t(i);
            selected[i] = selectionShown && offset >= selBegin && offset < selEnd;
            const bool found = !selected[i] && matched(offset);
            if (!selected[i] && !found)
                continue;
            const QBrush brush = selected[i] ? pal.brush(QPalette::Highlight) : QBrush(kFindHighlight);
            const qreal cell = (i + 1 < count ? 3 : 2) * columnWidth_;
            painter.fillRect(QRectF(ColumnX(cols.hex + 3 * i), box.top, cell, lineHeight_), brush);
            painter.fillRect(QRectF(ColumnX(cols.chars + i), box.top, columnWidth_, lineHeight_), brush);
        }

        // Times, offset and hex digits: Latin text in the fixed-pitch face.
        QString plain, marked;
        ComposeLatin(cols, box.start, rowBytes, count, selected, plain, marked);
        const qreal baseline = box.top + ascent_;
        painter.setPen(text);
        painter.drawText(QPointF(ColumnX(0), baseline), plain);
        if (selectionShown && selEnd > box.start && selBegin < box.end) {
            painter.setPen(highlighted);
            painter.drawText(QPointF(ColumnX(0), baseline), marked);
        }

        // The characters, each in its byte's column.
        char16_t chars[kBytesPerRow];
        memodisplay::HexRowChars(rowBytes, std::size_t(count), chars);
        for (int i = 0; i < count; ++i) {
            if (chars[i] == 0)
                continue;
            painter.setPen(selected[i] ? highlighted : text);
            painter.drawStaticText(QPointF(ColumnX(cols.chars + i), box.top), Glyph(chars[i]));
        }

        if (hasFocus() && box.row == caretRow) {
            const int column = int(std::min(document_->Caret(), box.end) - box.start);
            const qreal x = ColumnX(cols.hex + 3 * column) - (column == 0 ? 2 : columnWidth_ / 2);
            painter.fillRect(QRectF(x, box.top, 1, lineHeight_), text);
        }
    }
}

// ---- Hit testing, for the mouse and for tests ----

uint64_t MemoHexView::OffsetAt(QPoint point) const
{
    const std::vector<RowBox> boxes = RowsInView();
    if (boxes.empty())
        return 0;
    const RowBox *box = &boxes.back();
    for (const RowBox &b : boxes)
        if (point.y() < b.bottom) {
            box = &b;
            break;
        }
    const Columns cols = ColumnsNow();
    const int count = int(box->end - box->start);
    const qreal charsX = ColumnX(cols.chars);
    int boundary;
    if (point.x() >= charsX - columnWidth_) {
        boundary = int(std::lround((point.x() - charsX) / columnWidth_));
    } else {
        // A hex cell "XX " has the boundary before its byte over its first digit.
        const qreal column = (point.x() - ColumnX(cols.hex)) / columnWidth_;
        boundary = int(std::floor((column + 2) / 3));
    }
    boundary = std::clamp(boundary, 0, count);
    return store_.StopAtOrBefore(box->start + uint64_t(boundary));
}

QRect MemoHexView::ByteRect(uint64_t offset) const
{
    const Columns cols = ColumnsNow();
    for (const RowBox &box : RowsInView())
        if (offset >= box.start && offset < box.end)
            return QRectF(ColumnX(cols.hex + 3 * int(offset - box.start)), box.top, 2 * columnWidth_, lineHeight_)
                .toAlignedRect();
    return {};
}

bool MemoHexView::CaretInView() const
{
    const uint64_t row = CaretRow();
    for (const RowBox &box : RowsInView())
        if (box.row == row)
            return box.top + lineHeight_ <= viewport()->height();
    return false;
}

std::vector<QRect> MemoHexView::BandRects() const
{
    std::vector<QRect> rects;
    for (const RowBox &box : RowsInView()) {
        for (std::size_t i = 0; i < box.before.size(); ++i)
            rects.emplace_back(kMargin, int(box.top) - int(box.before.size() - i) * bandHeight_,
                               viewport()->width() - 2 * kMargin, bandHeight_);
        for (std::size_t i = 0; i < box.after.size(); ++i)
            rects.emplace_back(kMargin, int(box.top) + lineHeight_ + int(i) * bandHeight_,
                               viewport()->width() - 2 * kMargin, bandHeight_);
    }
    return rects;
}

// ---- Selection and the clipboard ----

void MemoHexView::SetCaret(uint64_t offset, bool keepAnchor)
{
    document_->MoveCaret(offset, keepAnchor);
    RevealCaret();
    viewport()->update();
}

void MemoHexView::PutSelectionOnClipboard(int mode) const
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (!document_->HasSelection() || (mode == QClipboard::Selection && !clipboard->supportsSelection()))
        return;
    document_->Showing();
    clipboard->setMimeData(
        new MemoHexClipboardData(document_->Slice(document_->SelectionBegin(), document_->SelectionEnd())),
        QClipboard::Mode(mode));
}

void MemoHexView::Copy() const { PutSelectionOnClipboard(QClipboard::Clipboard); }

void MemoHexView::SelectAll()
{
    document_->Select(0, store_.Size());
    PutSelectionOnClipboard(QClipboard::Selection);
    RevealCaret();
    viewport()->update();
}

// ---- Keys ----

uint64_t MemoHexView::RowMove(uint64_t offset, int64_t rows) const
{
    const uint64_t row = store_.Size() == 0 ? 0 : MakeRows().RowOf(offset);
    const uint64_t column = offset - RowStart(row);
    const uint64_t last = RowCount() - 1;
    const uint64_t target = rows < 0 ? row - std::min(row, uint64_t(-rows)) : std::min(last, row + uint64_t(rows));
    return std::min(RowStart(target) + column, RowEnd(target));
}

bool MemoHexView::MoveCaretByKey(QKeyEvent *event)
{
    const std::optional<CaretKey> key = CaretKeyOf(event);
    if (!key)
        return false;
    const textstore::TextStore &store = store_;
    const uint64_t caret = document_->Caret();
    const int page = std::max(1, VisibleRows() - 1);
    uint64_t to = caret;
    switch (key->motion) {
    case CaretMotion::NextChar:
    case CaretMotion::NextWord: // rows of bytes have no words
        to = store.NextStop(caret);
        break;
    case CaretMotion::PrevChar:
    case CaretMotion::PrevWord:
        to = store.PrevStop(caret);
        break;
    case CaretMotion::NextRow:
        to = RowMove(caret, 1);
        break;
    case CaretMotion::PrevRow:
        to = RowMove(caret, -1);
        break;
    case CaretMotion::NextPage:
        to = RowMove(caret, page);
        ScrollTo(top_ + uint64_t(page));
        break;
    case CaretMotion::PrevPage:
        to = RowMove(caret, -page);
        ScrollTo(top_ - std::min(top_, uint64_t(page)));
        break;
    case CaretMotion::RowStart:
        to = RowStart(CaretRow());
        break;
    case CaretMotion::RowEnd:
        to = RowEnd(CaretRow());
        break;
    case CaretMotion::TextStart:
        to = 0;
        break;
    case CaretMotion::TextEnd:
        to = store.Size();
        break;
    }
    SetCaret(to, key->select);
    if (key->select)
        PutSelectionOnClipboard(QClipboard::Selection);
    return true;
}

void MemoHexView::keyPressEvent(QKeyEvent *event)
{
    if (event->matches(QKeySequence::SelectAll))
        SelectAll();
    else if (event->matches(QKeySequence::Copy))
        Copy();
    else
        MoveCaretByKey(event);
    // Read-only: whatever else is typed changes nothing, and goes no further
    // (the text view underneath would take it).
    event->accept();
}

bool MemoHexView::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::ShortcutOverride: {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->matches(QKeySequence::Copy) || key->matches(QKeySequence::SelectAll)) {
            event->accept();
            return true;
        }
        break;
    }
    case QEvent::FontChange:
        UpdateFont();
        ScrollTo(top_);
        break;
    default:
        break;
    }
    return QAbstractScrollArea::event(event);
}

// ---- Mouse ----

void MemoHexView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    setFocus(Qt::MouseFocusReason);
    dragging_ = true;
    SetCaret(OffsetAt(event->position().toPoint()), event->modifiers() & Qt::ShiftModifier);
}

void MemoHexView::mouseMoveEvent(QMouseEvent *event)
{
    if (!dragging_ || !(event->buttons() & Qt::LeftButton))
        return;
    const QPoint point = event->position().toPoint();
    if (point.y() < 0)
        ScrollTo(top_ - std::min<uint64_t>(top_, 1));
    else if (point.y() >= viewport()->height())
        ScrollTo(top_ + 1);
    SetCaret(OffsetAt(point), true);
}

void MemoHexView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && dragging_) {
        dragging_ = false;
        PutSelectionOnClipboard(QClipboard::Selection);
    }
}

// A double click selects the row: one frame of a device, or part of one.
void MemoHexView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const uint64_t offset = OffsetAt(event->position().toPoint());
    const uint64_t row = store_.Size() == 0 ? 0 : MakeRows().RowOf(offset);
    memo_.SelectBytes(RowStart(row), RowEnd(row));
    PutSelectionOnClipboard(QClipboard::Selection);
}

void MemoHexView::wheelEvent(QWheelEvent *event)
{
    const int steps = event->angleDelta().y() / 120;
    const int64_t rows = int64_t(steps) * QApplication::wheelScrollLines();
    if (rows > 0)
        ScrollTo(top_ - std::min<uint64_t>(top_, uint64_t(rows)));
    else if (rows < 0)
        ScrollTo(top_ + uint64_t(-rows));
    event->accept();
}

void MemoHexView::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu menu(this);
    QAction *copy = menu.addAction(MenuText("&Copy"), this, [this] { Copy(); });
    copy->setShortcut(QKeySequence::Copy);
    copy->setEnabled(document_->HasSelection());
    menu.addSeparator();
    QAction *all = menu.addAction(MenuText("Select All"), this, [this] { SelectAll(); });
    all->setShortcut(QKeySequence::SelectAll);
    all->setEnabled(store_.Size() > 0);
    if (memo_.OnContextMenu)
        memo_.OnContextMenu(menu);
    menu.exec(event->globalPos());
}

// Read-only: composed text changes nothing, and goes no further.
void MemoHexView::inputMethodEvent(QInputMethodEvent *event) { event->accept(); }

void MemoHexView::focusInEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusInEvent(event);
    viewport()->update();
}

void MemoHexView::focusOutEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}
