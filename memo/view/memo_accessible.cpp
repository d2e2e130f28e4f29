#include "memo/view/memo_accessible.h"

#include <algorithm>
#include <climits>

#include <QTextBoundaryFinder>

#include "memo/view/memo_accessible_text.h"
#include "memo/view/memo_view.h"

namespace {

int ToInt(uint64_t value) { return int(std::min<uint64_t>(value, INT_MAX)); }

// MemoView has no meta-object of its own: Qt asks by its base's name.
QAccessibleInterface *MemoAccessibleFactory(const QString &className, QObject *object)
{
    if (className != QLatin1String("QAbstractScrollArea"))
        return nullptr;
    if (auto *view = dynamic_cast<MemoView *>(object))
        return new MemoAccessible(view);
    return nullptr;
}

} // namespace

void InstallMemoAccessibleFactory()
{
    static const bool installed = [] {
        QAccessible::installFactory(MemoAccessibleFactory);
        return true;
    }();
    (void)installed;
}

MemoAccessible::MemoAccessible(MemoView *view) : QAccessibleWidget(view, QAccessible::EditableText) {}

MemoView *MemoAccessible::View() const { return static_cast<MemoView *>(object()); }

void *MemoAccessible::interface_cast(QAccessible::InterfaceType type)
{
    if (type == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface *>(this);
    if (type == QAccessible::EditableTextInterface)
        return static_cast<QAccessibleEditableTextInterface *>(this);
    return QAccessibleWidget::interface_cast(type);
}

QAccessible::State MemoAccessible::state() const
{
    QAccessible::State state = QAccessibleWidget::state();
    state.multiLine = true;
    state.selectableText = true;
    state.readOnly = View()->HexView();
    state.editable = !state.readOnly;
    return state;
}

QString MemoAccessible::text(QAccessible::Text type) const
{
    if (type != QAccessible::Value)
        return QAccessibleWidget::text(type);
    const int count = characterCount();
    return text(std::max(0, count - kMaxTextChars), count);
}

void MemoAccessible::setText(QAccessible::Text type, const QString &text)
{
    if (type == QAccessible::Value)
        replaceText(0, characterCount(), text);
    else
        QAccessibleWidget::setText(type, text);
}

// ---- Selection and caret ----

void MemoAccessible::selection(int selectionIndex, int *startOffset, int *endOffset) const
{
    *startOffset = *endOffset = 0;
    if (selectionIndex != 0 || View()->SelLength() == 0)
        return;
    *startOffset = ToInt(View()->SelStart());
    *endOffset = ToInt(View()->SelStart() + View()->SelLength());
}

int MemoAccessible::selectionCount() const { return View()->SelLength() > 0 ? 1 : 0; }

// The memo has one selection: adding one replaces it, as Qt's text widgets do.
void MemoAccessible::addSelection(int startOffset, int endOffset) { Select(startOffset, endOffset); }

void MemoAccessible::removeSelection(int selectionIndex)
{
    if (selectionIndex == 0)
        setCursorPosition(cursorPosition());
}

void MemoAccessible::setSelection(int selectionIndex, int startOffset, int endOffset)
{
    if (selectionIndex == 0)
        Select(startOffset, endOffset);
}

int MemoAccessible::cursorPosition() const { return ToInt(View()->Store().PositionOfOffset(View()->CaretOffset())); }

void MemoAccessible::setCursorPosition(int position) { Select(position, position); }

void MemoAccessible::Select(int start, int end)
{
    const int count = characterCount();
    start = std::clamp(start, 0, count);
    end = std::clamp(end, 0, count);
    if (end < start)
        std::swap(start, end);
    View()->SetSelStart(uint64_t(start));
    View()->SetSelLength(uint64_t(end - start)); // also brings the caret into view
}

// ---- The text ----

int MemoAccessible::characterCount() const { return ToInt(View()->Store().Positions()); }

QString MemoAccessible::text(int startOffset, int endOffset) const
{
    const int count = characterCount();
    if (endOffset < 0 || endOffset > count)
        endOffset = count; // -1: to the end
    startOffset = std::clamp(startOffset, 0, endOffset);
    endOffset = std::min(endOffset, startOffset + kMaxTextChars);
    return memoaccessible::ShownText(View()->Store(), uint64_t(startOffset), uint64_t(endOffset));
}

MemoAccessible::Unit MemoAccessible::UnitAt(int offset, QAccessible::TextBoundaryType boundaryType) const
{
    const int count = characterCount();
    offset = std::clamp(offset, 0, count);
    if (boundaryType == QAccessible::CharBoundary)
        return {offset, std::min(offset + 1, count)};
    if (boundaryType == QAccessible::NoBoundary)
        return {0, count};
    // Words and sentences are looked for inside the line, which is bounded.
    const memoaccessible::Line line = memoaccessible::LineAt(View()->Store(), uint64_t(offset));
    const Unit lineUnit{ToInt(line.begin), ToInt(line.end)};
    if (boundaryType == QAccessible::LineBoundary || boundaryType == QAccessible::ParagraphBoundary)
        return lineUnit;
    const QString text = memoaccessible::ShownText(View()->Store(), line.begin, line.end);
    QTextBoundaryFinder finder(
        boundaryType == QAccessible::WordBoundary ? QTextBoundaryFinder::Word : QTextBoundaryFinder::Sentence, text);
    const int at = offset - lineUnit.begin;
    finder.setPosition(at);
    int begin = finder.isAtBoundary() ? at : int(finder.toPreviousBoundary());
    finder.setPosition(at);
    int end = at < text.size() ? int(finder.toNextBoundary()) : at;
    if (begin < 0)
        begin = 0;
    if (end < 0)
        end = int(text.size());
    return {lineUnit.begin + begin, lineUnit.begin + end};
}

QString MemoAccessible::UnitText(Unit unit, int *startOffset, int *endOffset) const
{
    *startOffset = unit.begin;
    *endOffset = unit.end;
    return text(unit.begin, unit.end);
}

QString MemoAccessible::textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int *startOffset,
                                     int *endOffset) const
{
    return UnitText(UnitAt(offset, boundaryType), startOffset, endOffset);
}

QString MemoAccessible::textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType, int *startOffset,
                                         int *endOffset) const
{
    const Unit at = UnitAt(offset, boundaryType);
    if (at.begin <= 0 || boundaryType == QAccessible::NoBoundary)
        return UnitText({0, 0}, startOffset, endOffset);
    return UnitText(UnitAt(at.begin - 1, boundaryType), startOffset, endOffset);
}

QString MemoAccessible::textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType, int *startOffset,
                                        int *endOffset) const
{
    const int count = characterCount();
    const Unit at = UnitAt(offset, boundaryType);
    if (at.end >= count || at.end == at.begin || boundaryType == QAccessible::NoBoundary)
        return UnitText({count, count}, startOffset, endOffset);
    return UnitText(UnitAt(at.end, boundaryType), startOffset, endOffset);
}

QRect MemoAccessible::characterRect(int offset) const
{
    const QRect rect = View()->CharRect(View()->Store().OffsetOfPosition(uint64_t(std::max(0, offset))));
    if (rect.isEmpty())
        return {};
    return QRect(View()->viewport()->mapToGlobal(rect.topLeft()), rect.size());
}

int MemoAccessible::offsetAtPoint(const QPoint &point) const
{
    const QPoint local = View()->viewport()->mapFromGlobal(point);
    if (View()->HexView() || !View()->viewport()->rect().contains(local))
        return -1;
    return ToInt(View()->Store().PositionOfOffset(View()->OffsetAt(local)));
}

// As the find bar shows a match: selected and in view.
void MemoAccessible::scrollToSubstring(int startIndex, int endIndex)
{
    const textstore::TextStore &store = View()->Store();
    View()->SelectBytes(store.OffsetOfPosition(uint64_t(std::max(0, startIndex))),
                        store.OffsetOfPosition(uint64_t(std::max(0, endIndex))));
}

// No formatting: the whole text is one run without attributes.
QString MemoAccessible::attributes(int, int *startOffset, int *endOffset) const
{
    *startOffset = 0;
    *endOffset = characterCount();
    return {};
}

// ---- Editing, as the operator types ----

void MemoAccessible::deleteText(int startOffset, int endOffset)
{
    if (View()->HexView())
        return;
    Select(startOffset, endOffset);
    View()->DeleteSelection();
}

void MemoAccessible::insertText(int offset, const QString &text) { replaceText(offset, offset, text); }

void MemoAccessible::replaceText(int startOffset, int endOffset, const QString &text)
{
    if (View()->HexView())
        return;
    Select(startOffset, endOffset);
    View()->TypeText(text);
}
