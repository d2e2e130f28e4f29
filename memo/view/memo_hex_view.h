// The hex view of a receive memo, shown in place of its text view: the same
// history as rows of up to 16 bytes (a new row also where the next byte
// arrived after a pause, memo/document/hex_rows.h), each with its offset, the
// bytes in hex and the same bytes as the text view shows them; with times
// shown, each row's first byte's time first.  It shows the text view's
// document (text, times, marks and selection) and uses only the text view's
// public face; it lays out and paints only the rows in view, follows the
// memo's appends as the text view does, and is read-only: keys and the mouse
// select and scroll, typing changes nothing.  A copy gives the hex text of the
// selected bytes ("48 65 6C").
//
// Rows wider than the view scroll sideways.  Hex digits, offsets and times
// are drawn as plain Latin text in a fixed-pitch face, so that their rows
// never go through font fallback; each character of the characters column is
// drawn from a cache of laid-out glyphs.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include <QAbstractScrollArea>
#include <QStaticText>

#include "memo/document/hex_rows.h"
#include "memo/document/marks.h"
#include "memo/document/memo_document.h"

class MemoScrollBar;
class MemoView;

class MemoHexView : public QAbstractScrollArea {
public:
    explicit MemoHexView(MemoView &memo);
    ~MemoHexView() override;

    // ---- What the memo asks of it ----
    // Scrolls after the text changed: to the caret when reveal, else only
    // keeping the top on a row the text has.
    void Refresh(bool reveal);
    void RevealCaret();
    // The row that holds offset at the top (or as near as the end allows).
    void ScrollToOffset(uint64_t offset);
    void ScrollToEnd();
    // The first byte of the top row.
    uint64_t TopOffset() const;
    // The columns changed (times shown or hidden).
    void LayoutChanged();
    void SetBottomReserve(int px);

    // ---- For tests ----
    uint64_t TopRow() const { return top_; }
    uint64_t RowCount() const;
    uint64_t RowStart(uint64_t row) const;
    uint64_t RowEnd(uint64_t row) const;
    // A row as it is painted: "[HH:MM:SS.mmm  ]0000001F  48 65 ...  He".
    QString RowText(uint64_t row) const;
    // The byte boundary under a point of the viewport, moved to a caret stop.
    uint64_t OffsetAt(QPoint point) const;
    // The hex cell of the byte at offset, in viewport coordinates (empty when
    // its row is not in view).
    QRect ByteRect(uint64_t offset) const;
    bool CaretInView() const;
    // The marks' bands in view, in viewport coordinates, top to bottom.
    std::vector<QRect> BandRects() const;
    void Copy() const;
    void SelectAll();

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
    void inputMethodEvent(QInputMethodEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    bool event(QEvent *event) override;

private:
    using Rows = history::HexRows<history::ArrivalTimes>;

    // Where a row's parts stand, in columns of the fixed-pitch face.
    struct Columns {
        int offsetDigits; // at least 8
        int offset;       // first column of the offset
        int hex;          // first column of the hex bytes
        int chars;        // first column of the characters
        int total;
    };
    // One row in view: its place and its marks' bands.
    struct RowBox {
        uint64_t row, start, end;
        qreal top;                                // of the row's text, in viewport coordinates
        qreal bottom;                             // below its bands
        std::vector<history::Mark> before, after; // bands above and below the row's text
    };

    Rows MakeRows() const;
    Columns ColumnsNow() const;
    qreal ColumnX(int column) const;
    // The marks a row draws: at its start above it, inside or at the end below it.
    void MarksOf(uint64_t row, uint64_t start, uint64_t end, std::vector<history::Mark> &before,
                 std::vector<history::Mark> &after) const;
    int RowHeight(uint64_t row) const;
    // The Latin part of a row: time, offset and hex digits; the digits of the
    // bytes marked selected go to marked instead, blanks in their place.
    void ComposeLatin(const Columns &cols, uint64_t start, const unsigned char *bytes, int count, const bool *selected,
                      QString &plain, QString &marked) const;
    int ViewHeight() const;
    // The rows from the top down to the bottom of the viewport.
    std::vector<RowBox> RowsInView() const;
    uint64_t EndTop() const;
    // The top that shows row as the bottom-most one.
    uint64_t TopShowingBottomRow(uint64_t row) const;
    void ScrollTo(uint64_t top);
    // endTop: EndTop(), which the caller has at hand.
    void SyncScrollBars(uint64_t endTop);
    int VisibleRows() const;

    uint64_t CaretRow() const;
    void SetCaret(uint64_t offset, bool keepAnchor);
    uint64_t RowMove(uint64_t offset, int64_t rows) const;
    bool MoveCaretByKey(QKeyEvent *event);
    void PutSelectionOnClipboard(int mode) const;
    void UpdateFont();
    const QStaticText &Glyph(char16_t c);

    MemoView &memo_;
    std::shared_ptr<MemoDocument> document_;
    const textstore::TextStore &store_; // the document's, read only here
    uint64_t top_ = 0;
    bool syncing_ = false;
    MemoScrollBar *scrollBar_ = nullptr; // the vertical one, owned by the scroll area
    bool dragging_ = false;
    QFont mono_;
    qreal columnWidth_ = 7;
    int lineHeight_ = 14;
    int ascent_ = 11;
    int bandHeight_ = 16;
    std::unordered_map<char16_t, QStaticText> glyphs_;
};
