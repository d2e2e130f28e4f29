// The operator's side of MemoView: keys, mouse, wheel, input methods, the
// right-click menu, focus and the blinking caret.
#include <algorithm>

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QStyleHints>
#include <QTextBoundaryFinder>

#include "memo/view/caret_keys.h"
#include "memo/view/glyph_warmup.h"
#include "memo/view/memo_hex_view.h"
#include "memo/view/memo_view.h"

namespace {

// Qt's own texts for a text field's menu, so that a translation loaded for
// Qt's widgets applies here too.
QString MenuText(const char *text) { return QCoreApplication::translate("QWidgetTextControl", text); }

// Text a key press types: printable characters, no control characters.
bool IsTypedText(const QString &text)
{
    if (text.isEmpty())
        return false;
    for (const QChar c : text)
        if (c.category() == QChar::Other_Control && c != u'\t')
            return false;
    return true;
}

} // namespace

// ---- Caret moves ----

void MemoView::SetCaret(uint64_t offset, bool keepAnchor)
{
    document_->MoveCaret(offset, keepAnchor);
    RestartBlink();
    RevealCaret();
}

uint64_t MemoView::RowMove(uint64_t offset, int rows)
{
    Laid &laid = LayAt(offset);
    const int index = laid.CharIndex(offset);
    const QTextLine line = laid.layout.lineForTextPosition(index);
    if (goalX_ < 0)
        goalX_ = line.isValid() ? int(line.cursorToX(index)) : 0;
    const RowPos to = Moved({laid.paragraph.index, line.isValid() ? line.lineNumber() : 0}, rows);
    Laid &target = Lay(to.paragraph);
    return target.OffsetOf(target.layout.lineAt(to.row).xToCursor(goalX_));
}

uint64_t MemoView::RowEdge(uint64_t offset, bool end)
{
    Laid &laid = LayAt(offset);
    const QTextLine line = laid.layout.lineForTextPosition(laid.CharIndex(offset));
    if (!line.isValid())
        return offset;
    if (!end)
        return laid.OffsetOf(line.textStart());
    const bool lastRow = line.lineNumber() + 1 == laid.Rows();
    // A wrapped row ends before the character that opens the next row.
    return laid.OffsetOf(line.textStart() + line.textLength() - (lastRow ? 0 : 1));
}

uint64_t MemoView::WordMove(uint64_t offset, bool forward)
{
    Laid &laid = LayAt(offset);
    const int index = laid.CharIndex(offset);
    const int length = int(laid.shown.text.size());
    if (forward)
        return index >= length ? store_.NextStop(offset)
                               : laid.OffsetOf(laid.layout.nextCursorPosition(index, QTextLayout::SkipWords));
    return index <= 0 ? store_.PrevStop(offset)
                      : laid.OffsetOf(laid.layout.previousCursorPosition(index, QTextLayout::SkipWords));
}

void MemoView::SelectWordAt(uint64_t offset)
{
    Laid &laid = LayAt(offset);
    const int index = laid.CharIndex(offset);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, laid.shown.text);
    finder.setPosition(index);
    int begin = finder.isAtBoundary() ? index : int(finder.toPreviousBoundary());
    finder.setPosition(index);
    int end = int(finder.toNextBoundary());
    if (begin < 0)
        begin = 0;
    if (end < 0)
        end = int(laid.shown.text.size());
    document_->Select(laid.OffsetOf(begin), laid.OffsetOf(end));
    PutSelectionOnClipboard(QClipboard::Selection);
    RevealCaret();
}

bool MemoView::MoveCaretByKey(QKeyEvent *event)
{
    const std::optional<CaretKey> key = CaretKeyOf(event);
    if (!key)
        return false;
    const int pageRows = std::max(1, ViewHeight() / std::max(1, fontMetrics().lineSpacing()) - 1);
    const uint64_t caret = Caret();
    uint64_t to = caret;
    switch (key->motion) {
    case CaretMotion::NextChar:
        to = store_.NextStop(caret);
        break;
    case CaretMotion::PrevChar:
        to = store_.PrevStop(caret);
        break;
    case CaretMotion::NextWord:
        to = WordMove(caret, true);
        break;
    case CaretMotion::PrevWord:
        to = WordMove(caret, false);
        break;
    case CaretMotion::NextRow:
        to = RowMove(caret, 1);
        break;
    case CaretMotion::PrevRow:
        to = RowMove(caret, -1);
        break;
    case CaretMotion::NextPage:
        to = RowMove(caret, pageRows);
        ScrollRows(pageRows);
        break;
    case CaretMotion::PrevPage:
        to = RowMove(caret, -pageRows);
        ScrollRows(-pageRows);
        break;
    case CaretMotion::RowStart:
        to = RowEdge(caret, false);
        break;
    case CaretMotion::RowEnd:
        to = RowEdge(caret, true);
        break;
    case CaretMotion::TextStart:
        to = 0;
        break;
    case CaretMotion::TextEnd:
        to = store_.Size();
        break;
    }
    const int goal = goalX_;
    SetCaret(to, key->select);
    goalX_ = IsVertical(key->motion) ? goal : -1;
    if (key->select)
        PutSelectionOnClipboard(QClipboard::Selection);
    return true;
}

// ---- Keys ----

void MemoView::keyPressEvent(QKeyEvent *event)
{
    if (hexShown_) {
        // Keys sent to the memo act on the view shown, which is read-only.
        QCoreApplication::sendEvent(hex_, event);
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        SelectAll();
    } else if (event->matches(QKeySequence::Copy)) {
        Copy();
    } else if (event->matches(QKeySequence::Cut)) {
        Cut();
    } else if (event->matches(QKeySequence::Paste)) {
        Paste();
    } else if (event->matches(QKeySequence::Undo)) {
        Undo();
    } else if (MoveCaretByKey(event)) {
    } else if (event->key() == Qt::Key_Backspace || event->matches(QKeySequence::Delete)) {
        if (!HasSelection()) {
            const bool back = event->key() == Qt::Key_Backspace;
            const uint64_t caret = Caret();
            const uint64_t other = back ? store_.PrevStop(caret) : store_.NextStop(caret);
            if (other == caret)
                return;
            document_->Select(other, caret);
        }
        DeleteSelection();
    } else if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        ReplaceSelection("\r\n", true);
    } else if (!(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) &&
               IsTypedText(event->text())) {
        ReplaceSelection(memodisplay::TypedBytes(event->text()), true);
    } else {
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    event->accept();
}

bool MemoView::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::ShortcutOverride: {
        // The keys a text field takes are not the window's shortcuts.
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->matches(QKeySequence::Copy) || key->matches(QKeySequence::Paste) || key->matches(QKeySequence::Cut) ||
            key->matches(QKeySequence::SelectAll) || key->matches(QKeySequence::Undo) || IsTypedText(key->text())) {
            event->accept();
            return true;
        }
        break;
    }
    case QEvent::Show:
        glyphwarmup::Start(font()); // once per font
        break;
    case QEvent::FontChange:
    case QEvent::StyleChange:
        DropLayouts();
        laidWidth_ = -1; // the times gutter's width follows the font
        if (isVisible())
            glyphwarmup::Start(font());
        Refresh();
        break;
    default:
        break;
    }
    return QAbstractScrollArea::event(event);
}

// ---- Mouse ----

uint64_t MemoView::OffsetAt(QPoint point)
{
    const uint64_t count = store_.ParagraphCount();
    uint64_t offset = store_.Size();
    ForEachParagraphFromTop([&](Laid &laid, qreal top) {
        const bool last = laid.paragraph.index + 1 == count || top + laid.height > viewport()->height();
        if (point.y() >= top + laid.height && !last)
            return true;
        int row = 0;
        while (row + 1 < laid.Rows() && point.y() >= top + laid.layout.lineAt(row + 1).y())
            ++row;
        if (laid.paragraph.index == top_.paragraph)
            row = std::max(row, top_.row);
        offset = laid.OffsetOf(laid.layout.lineAt(row).xToCursor(point.x() - TextLeft()));
        return false;
    });
    return offset;
}

void MemoView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    setFocus(Qt::MouseFocusReason);
    goalX_ = -1;
    dragging_ = true;
    SetCaret(OffsetAt(event->position().toPoint()), event->modifiers() & Qt::ShiftModifier);
}

void MemoView::mouseMoveEvent(QMouseEvent *event)
{
    if (!dragging_ || !(event->buttons() & Qt::LeftButton))
        return;
    const QPoint point = event->position().toPoint();
    if (point.y() < 0)
        ScrollRows(-1);
    else if (point.y() >= viewport()->height())
        ScrollRows(1);
    SetCaret(OffsetAt(point), true);
}

void MemoView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && dragging_) {
        dragging_ = false;
        PutSelectionOnClipboard(QClipboard::Selection);
    }
}

void MemoView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        SelectWordAt(OffsetAt(event->position().toPoint()));
}

void MemoView::wheelEvent(QWheelEvent *event)
{
    const int steps = event->angleDelta().y() / 120;
    if (steps != 0)
        ScrollRows(-steps * QApplication::wheelScrollLines());
    event->accept();
}

void MemoView::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu menu(this);
    const bool selected = HasSelection();
    const QMimeData *clip = QGuiApplication::clipboard()->mimeData();
    auto add = [&](const char *text, QKeySequence::StandardKey key, bool enabled, auto &&action) {
        QAction *a = menu.addAction(MenuText(text), this, action);
        if (key != QKeySequence::UnknownKey)
            a->setShortcut(key);
        a->setEnabled(enabled);
    };
    add("&Undo", QKeySequence::Undo, CanUndo(), [this] { Undo(); });
    menu.addSeparator();
    add("Cu&t", QKeySequence::Cut, selected, [this] { Cut(); });
    add("&Copy", QKeySequence::Copy, selected, [this] { Copy(); });
    add("&Paste", QKeySequence::Paste, clip && clip->hasText(), [this] { Paste(); });
    add("Delete", QKeySequence::UnknownKey, selected, [this] { DeleteSelection(); });
    menu.addSeparator();
    add("Select All", QKeySequence::SelectAll, store_.Size() > 0, [this] { SelectAll(); });
    if (OnContextMenu)
        OnContextMenu(menu);
    menu.exec(event->globalPos());
}

// ---- Focus and caret ----

void MemoView::RestartBlink()
{
    caretShown_ = true;
    const int interval = QGuiApplication::styleHints()->cursorFlashTime() / 2;
    if (hasFocus() && interval > 0)
        blinkTimer_.start(interval, this);
    else
        blinkTimer_.stop();
    viewport()->update();
}

void MemoView::focusInEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusInEvent(event);
    RestartBlink();
}

void MemoView::focusOutEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusOutEvent(event);
    blinkTimer_.stop();
    viewport()->update(); // the selection shows only while focused
}

void MemoView::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != blinkTimer_.timerId()) {
        QAbstractScrollArea::timerEvent(event);
        return;
    }
    caretShown_ = !caretShown_;
    viewport()->update();
}

// ---- Input methods ----

void MemoView::inputMethodEvent(QInputMethodEvent *event)
{
    if (hexShown_) {
        event->accept(); // the hex view is read-only
        return;
    }
    if (!event->commitString().isEmpty())
        ReplaceSelection(memodisplay::TypedBytes(event->commitString()), true);
    preedit_ = event->preeditString();
    viewport()->update();
    event->accept();
}

QVariant MemoView::inputMethodQuery(Qt::InputMethodQuery query) const
{
    auto *self = const_cast<MemoView *>(this);
    switch (query) {
    case Qt::ImEnabled:
        return true;
    case Qt::ImCursorRectangle:
        return self->CaretRect().translated(viewport()->pos());
    case Qt::ImFont:
        return font();
    case Qt::ImHints:
        return int(Qt::ImhMultiLine);
    case Qt::ImCursorPosition:
    case Qt::ImAnchorPosition: {
        Laid &laid = self->LayAt(Caret());
        return laid.CharIndex(query == Qt::ImCursorPosition
                                  ? Caret()
                                  : std::clamp(document_->Anchor(), laid.paragraph.start, laid.paragraph.contentEnd));
    }
    case Qt::ImSurroundingText:
        return self->LayAt(Caret()).shown.text;
    case Qt::ImCurrentSelection:
        return QString();
    default:
        return QAbstractScrollArea::inputMethodQuery(query);
    }
}
