// TMemo: a multi-line edit control holding 8-bit text (code page 936) with
// CR LF line breaks.  The receive memos take data at any rate through
// AppendReceived, whose cost follows the size of the chunk, not of the text;
// the text is held compressed (memo_view.h), so days of traffic fit.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>

#include "compat/vcl/controls.h"
#include "memo/document/arrival_clock.h"
#include "memo/document/arrival_times.h"
#include "memo/document/marks.h"

class MemoView;

class TMemo : public TWinControl {
public:
    enum TScrollStyle { ssNone, ssHorizontal, ssVertical, ssBoth };

    explicit TMemo(TComponent *owner);
    ~TMemo() override;

    // The whole text, 8-bit, every line break as it was given (CR LF for the
    // Enter key).  Every byte value survives a round trip, zero bytes included.
    AnsiString Text() const;
    // Replaces the whole text; the selection start becomes 0.  Setting the
    // text it already holds changes nothing.
    void SetText(const AnsiString &text);
    // The length of Text() in bytes.
    int GetTextLen() const;

    // Selection in text positions: a GBK pair counts one, every byte of a line
    // break one.  SetSelLength selects from SelStart over n positions and
    // scrolls the caret into view.
    int SelStart() const;
    void SetSelStart(int start);
    int SelLength() const;
    void SetSelLength(int length);

    void Clear();

    void SetScrollBars(TScrollStyle style);
    TScrollStyle ScrollBars() const;
    void SetWordWrap(bool wrap);
    bool WordWrap() const;

    // The receive-memo append: afterwards the text is the old text followed by
    // the bytes and the whole text is selected; its end is brought into view
    // with the next paint, so that a flood is painted at most once a frame.
    void AppendReceived(const char *bytes, std::size_t count);
    void AppendReceived(const AnsiString &bytes);
    // The same, for bytes that arrived at time (MemoView::Clock()'s
    // milliseconds).  The memo's document takes every chunk this way, so a
    // log that observes it sees each chunk once, before the store has it.
    void AppendReceived(const char *bytes, std::size_t count, history::Millis time);
    // The same, with the times each piece of the chunk was taken.
    void AppendReceived(const char *bytes, std::size_t count, const history::ArrivalPiece *pieces,
                        std::size_t pieceCount);

    // How the history is shown (MemoView): the times gutter, the hex view in
    // place of the text, and a view held while bytes keep arriving.  All off
    // by default.
    void SetShowTimes(bool show);
    bool ShowTimes() const;
    void SetHexView(bool hex);
    bool HexView() const;
    void SetHoldView(bool hold);
    bool HoldView() const;
    // A mark in the history at its current end, with the time now.
    void AddMark(history::MarkKind kind);

    // The Qt widget underneath, for tests and for the platform layer.
    MemoView *View() const;

private:
    TScrollStyle scrollBars_ = ssNone;
    bool wordWrap_ = true;
    void ApplyWrapAndScrollBars();
};
