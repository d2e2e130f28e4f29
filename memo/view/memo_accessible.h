// The memos' face to screen readers (Qt accessibility, AT-SPI on Linux): an
// editable multi-line text whose text, caret and selection are the memo's,
// answered from its store in pieces (memo_accessible_text.h gives the
// character offsets).  Nothing reads the whole history: the value and any
// range asked for are cut at kMaxTextChars.  Edits go through the memo's
// typing path; the hex view is read-only.  Notices of changes come from
// memo_accessible_notices.h.
#pragma once

#include <QAccessibleWidget>

class MemoView;

class MemoAccessible : public QAccessibleWidget,
                       public QAccessibleTextInterface,
                       public QAccessibleEditableTextInterface {
public:
    // The most characters one answer holds; text(Value) gives the newest.
    static constexpr int kMaxTextChars = 65536;

    explicit MemoAccessible(MemoView *view);

    void *interface_cast(QAccessible::InterfaceType type) override;
    QAccessible::State state() const override;
    QString text(QAccessible::Text type) const override;
    void setText(QAccessible::Text type, const QString &text) override;

    // QAccessibleTextInterface
    void selection(int selectionIndex, int *startOffset, int *endOffset) const override;
    int selectionCount() const override;
    void addSelection(int startOffset, int endOffset) override;
    void removeSelection(int selectionIndex) override;
    void setSelection(int selectionIndex, int startOffset, int endOffset) override;
    int cursorPosition() const override;
    void setCursorPosition(int position) override;
    QString text(int startOffset, int endOffset) const override;
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType, int *startOffset,
                             int *endOffset) const override;
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType, int *startOffset,
                            int *endOffset) const override;
    QString textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int *startOffset,
                         int *endOffset) const override;
    int characterCount() const override;
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint &point) const override;
    void scrollToSubstring(int startIndex, int endIndex) override;
    QString attributes(int offset, int *startOffset, int *endOffset) const override;

    // QAccessibleEditableTextInterface
    void deleteText(int startOffset, int endOffset) override;
    void insertText(int offset, const QString &text) override;
    void replaceText(int startOffset, int endOffset, const QString &text) override;

private:
    MemoView *View() const;
    // Selects [start, end) (caret at end), clamped to the text.
    void Select(int start, int end);
    // The unit of the given kind around the character at offset.
    struct Unit {
        int begin = 0, end = 0;
    };
    Unit UnitAt(int offset, QAccessible::TextBoundaryType boundaryType) const;
    QString UnitText(Unit unit, int *startOffset, int *endOffset) const;
};

// Makes the memos' interface known to Qt; once is enough, more is harmless.
void InstallMemoAccessibleFactory();
