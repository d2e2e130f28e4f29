// The Qt widget under TMemo: a scroll area that shows the memo's 8-bit text
// from a compact text store and lays out and paints only the paragraphs in
// view, so that scrolling, jumping and painting cost the same whatever the
// memo holds.  The operator edits it as a desktop text field.
//
// Offsets are byte offsets into the text; the caret and the selection's ends
// always stand at caret stops (never inside a GBK pair or a CR LF).  Text
// positions (SelStart, SelLength) count as the platform's memo counts them:
// a pair as one, every byte of a line break as one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QElapsedTimer>
#include <QTextLayout>
#include <QTimer>

#include "compat/rtl/sysutils.h"
#include "memo/document/arrival_clock.h"
#include "memo/document/arrival_times.h"
#include "memo/document/marks.h"
#include "memo/document/memo_undo.h"
#include "memo/textstore/text_store.h"
#include "memo/view/memo_accessible_notices.h"
#include "memo/view/memo_display.h"
#include "memo/view/memo_highlight.h"
#include "memo/view/memo_hold.h"

class MemoHexView;
class MemoScrollBar;
class QMenu;

class MemoView : public QAbstractScrollArea {
public:
    // Space between the frame and the text, as a plain text editor leaves.
    static constexpr int kMargin = 4;
    // While data keeps arriving the view is laid out and painted at most
    // this often; the store takes every byte at once regardless.
    static constexpr int kRefreshIntervalMs = 16;
    // An edit that removes more than this keeps no undo step for it.
    static constexpr std::size_t kMaxUndoBytes = MemoUndo::kMaxBytes;

    MemoView();
    ~MemoView() override;

    // ---- The text ----
    AnsiString Text() const;
    // Replaces the whole text; caret and selection go to the start.  The text
    // it already holds changes nothing.
    void SetText(const AnsiString &text);
    uint64_t TextLength() const { return store_.Size(); }
    // The receive-memo append: the bytes go to the end, the whole text is
    // selected and its end is brought into view (at the next refresh), unless
    // the view is held.  time: when the bytes arrived, from Clock(); without
    // it, Clock().Now().
    void AppendReceived(const char *bytes, std::size_t count);
    void AppendReceived(const char *bytes, std::size_t count, history::Millis time);

    // ---- The history beside the text ----
    // Arrival times and marks follow every change of the text: appended bytes
    // carry the time they arrived, typed and pasted bytes the time they were
    // put in, bytes an undo puts back the time of the undo.
    history::ArrivalClock &Clock() { return clock_; }
    const history::ArrivalTimes &Times() const { return times_; }
    history::TimesSnapshot TimesSnapshot() const { return times_.Snapshot(); }
    // The bytes of [begin, end), shared with the store, readable on any thread.
    textstore::TextSlice Slice(uint64_t begin, uint64_t end) const;
    const textstore::PairTable &Pairs() const { return store_.Pairs(); }
    const history::Marks &Marks() const { return marks_; }
    // A mark at the current end with the time now, drawn in both views.
    void AddMark(history::MarkKind kind);

    // ---- How the history is shown (each change fires OnViewStateChanged) ----
    // The times gutter at the left of the text view, and times in hex rows.
    void SetShowTimes(bool show);
    bool ShowTimes() const { return showTimes_; }
    // The hex view (memo_hex_view.h) in place of the text view.
    void SetHexView(bool hex);
    bool HexView() const { return hexShown_; }
    // Held: appends move neither the view nor the selection (memo_hold.h).
    void SetHoldView(bool hold);
    bool HoldView() const { return hold_.Held(); }
    // Whether the held view shows its new-data mark.
    bool NewDataMarkShown() const { return hold_.MarkShown(); }
    // Brings the end into view at once in the view shown; the new-data mark's click.
    void JumpToEnd();
    // Selects [begin, end), both moved out to caret stops, and scrolls it
    // into view in the view shown; also while held.
    void SelectBytes(uint64_t begin, uint64_t end);
    // Paints the ranges finder gives behind the bytes in view, in both views
    // (an empty finder: none).
    void SetHighlight(memohighlight::Finder finder);
    bool Highlighting() const { return bool(highlight_); }
    // Keeps px at the bottom of both views free of text, for a child widget
    // put over the memo's bottom edge (the find bar); 0 gives it back.
    void SetBottomReserve(int px);
    int BottomReserve() const { return bottomReserve_; }

    // Called with the right-click menu after its standard items, in both views.
    std::function<void(QMenu &)> OnContextMenu;
    // Called when hold, times or hex change.
    std::function<void()> OnViewStateChanged;
    // Called before either view shows bytes (paints them, puts them on the
    // clipboard): a log makes sure that its file holds them first.
    std::function<void()> BeforeShow;

    // ---- Selection, in text positions ----
    uint64_t SelStart() const;
    uint64_t SelLength() const;
    // Puts the caret at position start, selecting nothing.
    void SetSelStart(uint64_t start);
    // Selects length positions from SelStart and scrolls the caret into view.
    void SetSelLength(uint64_t length);

    // ---- The operator's commands ----
    // While the hex view shows, SelectAll and Copy are its own (a copy is
    // hex text) and the edits do nothing: it is read-only.
    void SelectAll();
    void Copy() const;
    void Cut();
    void Paste();
    void DeleteSelection();
    // Puts text in place of the selection as typing it does (screen readers'
    // edits); nothing in the hex view.
    void TypeText(QStringView text);
    void Undo();
    bool CanUndo() const { return !undo_.Empty(); }

    void SetWordWrap(bool wrap);

    // ---- For tests and the platform layer ----
    uint64_t CaretOffset() const { return caret_; }
    uint64_t AnchorOffset() const { return anchor_; }
    // Lays out and scrolls now what a refresh would do later.
    void Refresh();
    // Whether the caret's row lies wholly inside the viewport.
    bool CaretInView();
    // The caret's rectangle in viewport coordinates (empty when not in view).
    QRect CaretRect();
    // The rectangle of the character at offset in the text view's viewport
    // coordinates (empty when not in view or the hex view shows).
    QRect CharRect(uint64_t offset);
    // The shown text of the paragraph at the top of the view and how many
    // paragraphs the text has.
    QString TopParagraphText();
    // The shown text of paragraphs first.., a line break as '\n' and a cut
    // inside a long line as nothing.
    QString ShownText(uint64_t first = 0, uint64_t count = UINT64_MAX);
    uint64_t ParagraphCount() const { return store_.ParagraphCount(); }
    // The byte offset under a point of the viewport.
    uint64_t OffsetAt(QPoint point);
    const textstore::TextStore &Store() const { return store_; }
    // The first byte at the top of the view shown.
    uint64_t TopOffset();
    // The hex view, made the first time it is shown.
    MemoHexView *HexWidget() const { return hex_; }
    // The times the gutter shows, top to bottom (none while it is hidden).
    QStringList GutterTimesInView();
    // The new-data mark's rectangle in this widget's coordinates (empty when not shown).
    QRect NewDataMarkRect() const { return hold_.MarkRect(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void timerEvent(QTimerEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    bool event(QEvent *event) override;

private:
    friend class MemoHexView;

    // A mark's band between rows of a paragraph: its top inside the
    // paragraph, and where the mark stands on the row above (or -1).
    struct Band {
        qreal y;
        qreal tickX;
        history::Mark mark;
    };
    // One paragraph laid out at the current width.
    struct Laid {
        textstore::Paragraph paragraph{};
        memodisplay::ShownParagraph shown;
        QTextLayout layout;
        int height = 0;
        std::vector<Band> bands;
        qreal trailing = 0; // bands below the last row
        QString time;       // the gutter's text, made when first painted
        int Rows() const { return layout.lineCount(); }
        // The character index of a byte offset inside the paragraph.
        int CharIndex(uint64_t offset) const;
        uint64_t OffsetOf(int charIndex) const;
    };
    // A place in the laid-out text: a paragraph and a row inside it.
    struct RowPos {
        uint64_t paragraph = 0;
        int row = 0;
    };

    Laid &Lay(uint64_t paragraph);
    // Where the text's rows start: after the margin and the times gutter.
    int TextLeft() const;
    // The gutter's text for a paragraph, made once.
    const QString &GutterTime(Laid &laid);
    Laid &LayAt(uint64_t offset) { return Lay(store_.ParagraphOf(offset).index); }
    // Walks the paragraphs from the top of the view down: visit(laid, top),
    // top being the paragraph's upper edge in viewport coordinates, until
    // visit returns false or the text ends.
    template <class Visit>
    void ForEachParagraphFromTop(Visit &&visit);
    void DropLayouts();
    int LayoutWidth() const;
    int ViewHeight() const;

    // Scrolling.  top_ always names a row the text has: every change of the
    // text, the width or the font puts it back on one (painting never does).
    RowPos Clamped(RowPos pos);
    void ClampTop();
    RowPos EndTop();
    // The top that shows the given row as the bottom-most one.
    RowPos TopShowingBottomRow(RowPos bottom);
    RowPos Moved(RowPos from, int rows);
    void ScrollTo(RowPos top);
    void ScrollRows(int rows);
    // end: EndTop(), which the caller has at hand.
    void SyncScrollBar(RowPos end);
    void ScheduleRefresh();
    // Scrolls so that the caret's row is in view.
    void RevealCaret();
    RowPos CaretRow();

    // The history beside the text, in step with the store's edits.
    void HistoryErased(uint64_t offset, uint64_t count);
    void HistoryInserted(uint64_t offset, uint64_t count);
    // The selection shows while the focus is in the memo (the view itself, or
    // a widget put into it, such as the find bar).
    bool FocusWithin() const;
    // Keeps the new-data mark and the hex view in place and in order.
    void PlaceChildren();
    void ViewStateChanged();

    // Editing.
    void SetCaret(uint64_t offset, bool keepAnchor);
    void ReplaceSelection(const std::string &bytes, bool typing = false);
    void TextChanged();
    void ClearUndo() { undo_.Clear(); }
    std::string SelectedBytes() const;
    bool HasSelection() const { return anchor_ != caret_; }
    uint64_t SelectionBegin() const { return std::min(anchor_, caret_); }
    uint64_t SelectionEnd() const { return std::max(anchor_, caret_); }
    void PutSelectionOnClipboard(int mode) const;

    // Caret moves by the keyboard.
    uint64_t RowMove(uint64_t offset, int rows);
    uint64_t RowEdge(uint64_t offset, bool end);
    uint64_t WordMove(uint64_t offset, bool forward);
    bool MoveCaretByKey(QKeyEvent *event);
    void SelectWordAt(uint64_t offset);

    void RestartBlink();

    textstore::TextStore store_;
    history::ArrivalClock clock_;
    history::ArrivalTimes times_;
    history::Marks marks_;
    uint64_t anchor_ = 0;
    uint64_t caret_ = 0;
    RowPos top_;
    bool wordWrap_ = true;

    std::unordered_map<uint64_t, std::unique_ptr<Laid>> layouts_; // by paragraph start
    int laidWidth_ = -1;

    QTimer refreshTimer_;
    QElapsedTimer sinceRefresh_;
    bool revealPending_ = false;
    bool syncingScrollBar_ = false;
    MemoScrollBar *scrollBar_ = nullptr; // the vertical one, owned by the scroll area
    uint64_t scrollMax_ = 0;

    int goalX_ = -1; // where up and down keep the caret, across short rows
    bool dragging_ = false;
    QBasicTimer blinkTimer_;
    bool caretShown_ = true;
    QString preedit_;

    MemoUndo undo_;

    MemoHold hold_;
    bool showTimes_ = false;
    bool hexShown_ = false;
    MemoHexView *hex_ = nullptr; // a child, made when first shown
    memohighlight::Finder highlight_;
    int bottomReserve_ = 0;
    QMetaObject::Connection focusWatch_;
    MemoAccessibleNotices accessibleNotices_{*this};
};

template <class Visit>
void MemoView::ForEachParagraphFromTop(Visit &&visit)
{
    const uint64_t count = store_.ParagraphCount();
    qreal top = kMargin - Lay(top_.paragraph).layout.lineAt(top_.row).y();
    for (uint64_t p = top_.paragraph; p < count; ++p) {
        Laid &laid = Lay(p);
        if (!visit(laid, top))
            return;
        top += laid.height;
    }
}
