// The Qt widget under TMemo: a scroll area that shows a memo's document (its
// 8-bit text in a compact store, with the history beside it) and lays out and
// paints only the paragraphs in view, so that scrolling, jumping and painting
// cost the same whatever the memo holds.  The operator edits it as a desktop
// text field.  Its hex view (memo_hex_view.h) shows the same document.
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
#include <string>
#include <unordered_map>
#include <vector>

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QElapsedTimer>
#include <QTextLayout>
#include <QTimer>

#include "compat/rtl/sysutils.h"
#include "memo/document/memo_document.h"
#include "memo/textstore/text_store.h"
#include "memo/view/memo_accessible_notices.h"
#include "memo/view/memo_display.h"
#include "memo/view/memo_highlight.h"
#include "memo/view/memo_hold.h"

class MemoHexView;
class MemoScrollBar;
class QMenu;

class MemoView : public QAbstractScrollArea, private MemoDocumentObserver {
public:
    // Space between the frame and the text, as a plain text editor leaves.
    static constexpr int kMargin = 4;
    // While data keeps arriving the view is laid out and painted at most
    // this often; the store takes every byte at once regardless.
    static constexpr int kRefreshIntervalMs = 16;
    // An edit that removes more than this keeps no undo step for it.
    static constexpr std::size_t kMaxUndoBytes = MemoDocument::kMaxUndoBytes;

    // A view of a document of its own.
    MemoView();
    // Another view of document: edits made in it are edits of the same history.
    explicit MemoView(std::shared_ptr<MemoDocument> document);
    ~MemoView() override;

    // The document it shows, which other views may show too.
    MemoDocument &Document() const { return *document_; }
    const std::shared_ptr<MemoDocument> &SharedDocument() const { return document_; }

    // ---- The text ----
    AnsiString Text() const { return document_->Text(); }
    // Replaces the whole text; caret and selection go to the start.  The text
    // it already holds changes nothing.
    void SetText(const AnsiString &text) { document_->SetText(text); }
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
    history::ArrivalClock &Clock() { return document_->Clock(); }
    const history::ArrivalTimes &Times() const { return document_->Times(); }
    history::TimesSnapshot TimesSnapshot() const { return document_->TimesSnapshot(); }
    // The bytes of [begin, end), shared with the store, readable on any thread.
    textstore::TextSlice Slice(uint64_t begin, uint64_t end) const { return document_->Slice(begin, end); }
    const textstore::PairTable &Pairs() const { return store_.Pairs(); }
    const history::Marks &Marks() const { return document_->Marks(); }
    // A mark at the current end with the time now, drawn in both views.
    void AddMark(history::MarkKind kind) { document_->AddMark(kind); }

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
    const memohighlight::Finder &Highlight() const { return highlight_; }
    // Keeps px at the bottom of both views free of text, for a child widget
    // put over the memo's bottom edge (the find bar); 0 gives it back.
    void SetBottomReserve(int px);
    int BottomReserve() const { return bottomReserve_; }

    // Called with the right-click menu after its standard items, in both views.
    std::function<void(QMenu &)> OnContextMenu;
    // Called when hold, times or hex change.
    std::function<void()> OnViewStateChanged;

    // ---- What the hex view shares with the text view ----
    // The selection shows while the focus is in the memo (the view itself, or
    // a widget put into it, such as the find bar).
    bool FocusWithin() const;
    // The view shown scrolled; endInView: it shows the end (the held view's
    // new-data mark goes once it does).
    void ViewMoved(bool endInView) { hold_.ViewMoved(endInView); }
    // Keeps the new-data mark and the hex view in place and in order.
    void PlaceChildren();

    // ---- Selection, in text positions ----
    uint64_t SelStart() const { return document_->SelStart(); }
    uint64_t SelLength() const { return document_->SelLength(); }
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
    bool CanUndo() const { return document_->CanUndo(); }

    void SetWordWrap(bool wrap);

    // ---- For tests and the platform layer ----
    uint64_t CaretOffset() const { return document_->Caret(); }
    uint64_t AnchorOffset() const { return document_->Anchor(); }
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

    void ViewStateChanged();

    // The document's changes (MemoDocumentObserver).
    void Appended(uint64_t oldSize, uint64_t oldParagraphs) override;
    void Edited(uint64_t begin, uint64_t removed, uint64_t inserted) override;
    void MarkAdded(uint64_t offset) override;
    void SelectionMoved() override;

    // Editing.
    void SetCaret(uint64_t offset, bool keepAnchor);
    void ReplaceSelection(const std::string &bytes, bool typing = false);
    void TextChanged();
    bool HasSelection() const { return document_->HasSelection(); }
    uint64_t SelectionBegin() const { return document_->SelectionBegin(); }
    uint64_t SelectionEnd() const { return document_->SelectionEnd(); }
    uint64_t Caret() const { return document_->Caret(); }
    void PutSelectionOnClipboard(int mode) const;

    // Caret moves by the keyboard.
    uint64_t RowMove(uint64_t offset, int rows);
    uint64_t RowEdge(uint64_t offset, bool end);
    uint64_t WordMove(uint64_t offset, bool forward);
    bool MoveCaretByKey(QKeyEvent *event);
    void SelectWordAt(uint64_t offset);

    void RestartBlink();

    std::shared_ptr<MemoDocument> document_;
    const textstore::TextStore &store_; // the document's, read only here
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

    MemoHold hold_;
    bool showTimes_ = false;
    bool hexShown_ = false;
    MemoHexView *hex_ = nullptr; // a child, made when first shown
    memohighlight::Finder highlight_;
    int bottomReserve_ = 0;
    QMetaObject::Connection focusWatch_;
    MemoAccessibleNotices accessibleNotices_{*this, *document_};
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
