// A memo's document: its 8-bit text in a packed store, the history kept in
// step beside it (when each byte arrived or was put in, the marks between
// them), the selection and the operator's undo.  Every change goes through
// here and is told to the observers (the views, a log, what screen readers
// are told), so that several views can show one history and a received chunk
// has one way in: the observers hear it first (a log writes it), then the
// store and the times take it, then the observers hear that it is there.
//
// Offsets are byte offsets into the text; the selection's ends stand at
// caret stops (never inside a GBK pair or a CR LF).  Text positions
// (SelStart, SelLength) count as the platform's memo counts them: a pair as
// one, every byte of a line break as one.  Qt-free; one thread (the window's).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "memo/document/arrival_clock.h"
#include "memo/document/arrival_times.h"
#include "memo/document/marks.h"
#include "memo/document/memo_undo.h"
#include "memo/textstore/text_store.h"

class MemoDocumentObserver {
public:
    virtual ~MemoDocumentObserver() = default;

    // Received bytes, before the store has them: what a log writes first.
    virtual void Receiving(const char *bytes, std::size_t count, history::Millis time)
    {
        (void)bytes, (void)count, (void)time;
    }
    // Received bytes are now at the end: the text had oldSize bytes and
    // oldParagraphs paragraphs before them.
    virtual void Appended(uint64_t oldSize, uint64_t oldParagraphs) { (void)oldSize, (void)oldParagraphs; }
    // An edit is about to replace the bytes [begin, end) (the whole text for
    // SetText).
    virtual void Editing(uint64_t begin, uint64_t end) { (void)begin, (void)end; }
    // The edit is done: inserted bytes stand at begin in place of the removed ones.
    virtual void Edited(uint64_t begin, uint64_t removed, uint64_t inserted)
    {
        (void)begin, (void)removed, (void)inserted;
    }
    // A mark was added at offset (the end of the text).
    virtual void MarkAdded(uint64_t offset) { (void)offset; }
    // The selection's anchor or caret moved.
    virtual void SelectionMoved() {}
    // A view is about to show bytes (paint them, put them on the clipboard).
    virtual void Showing() {}
};

class MemoDocument {
public:
    // An edit that removes more than this keeps no undo step for it.
    static constexpr std::size_t kMaxUndoBytes = MemoUndo::kMaxBytes;

    explicit MemoDocument(const textstore::Encoding &encoding);
    MemoDocument(const MemoDocument &) = delete;
    MemoDocument &operator=(const MemoDocument &) = delete;

    // Observers are told in the order they were added; one must be removed
    // before it goes.
    void AddObserver(MemoDocumentObserver *observer);
    void RemoveObserver(MemoDocumentObserver *observer);

    // ---- The text ----
    const textstore::TextStore &Store() const { return store_; }
    uint64_t Size() const { return store_.Size(); }
    std::string Text() const;
    // The bytes of [begin, end), shared with the store, readable on any thread.
    textstore::TextSlice Slice(uint64_t begin, uint64_t end) const;
    // Replaces the whole text, stamped now; the selection goes to the start,
    // the marks and the undo steps are dropped.  The text it already holds
    // changes nothing.
    void SetText(const std::string &text);
    // The receive-memo append: the bytes go to the end with their arrival
    // time; the undo steps are dropped (an undo across received data would
    // undo data).  The selection is left to the views, which follow the end
    // unless held.
    void Append(const char *bytes, std::size_t count, history::Millis time);
    // The same with the times the chunk's pieces were taken (their counts add
    // up to count; what they leave uncounted gets the last piece's time).
    void Append(const char *bytes, std::size_t count, const history::ArrivalPiece *pieces, std::size_t pieceCount);

    // ---- The operator's edits ----
    // Puts bytes in place of the selection, stamped now; the caret after them.
    // typing: keys and composed text, which join the typing before them in
    // one undo step.
    void ReplaceSelection(const std::string &bytes, bool typing = false);
    // Takes back the last edit since the last append; false when there is none.
    bool Undo();
    bool CanUndo() const { return !undo_.Empty(); }

    // ---- The history beside the text ----
    history::ArrivalClock &Clock() { return clock_; }
    const history::ArrivalTimes &Times() const { return times_; }
    history::TimesSnapshot TimesSnapshot() const { return times_.Snapshot(); }
    const history::Marks &Marks() const { return marks_; }
    // A mark at the current end with the time now.
    void AddMark(history::MarkKind kind);

    // ---- The selection ----
    uint64_t Anchor() const { return anchor_; }
    uint64_t Caret() const { return caret_; }
    uint64_t SelectionBegin() const { return std::min(anchor_, caret_); }
    uint64_t SelectionEnd() const { return std::max(anchor_, caret_); }
    bool HasSelection() const { return anchor_ != caret_; }
    std::string SelectedBytes() const;
    // Both ends at offsets the caller has put at caret stops.
    void Select(uint64_t anchor, uint64_t caret);
    // The caret at the stop at or before offset (clamped to the text); the
    // anchor with it unless keepAnchor.
    void MoveCaret(uint64_t offset, bool keepAnchor);
    // In text positions.
    uint64_t SelStart() const;
    uint64_t SelLength() const;
    // The caret at position start, selecting nothing.
    void SetSelStart(uint64_t start);
    // Selects length positions from SelStart.
    void SetSelLength(uint64_t length);

    // A view is about to show bytes: the observers make ready (a log writes
    // what it has gathered).
    void Showing() const;

private:
    template <class Tell>
    void TellAll(Tell &&tell) const;
    void HistoryErased(uint64_t offset, uint64_t count);
    void HistoryInserted(uint64_t offset, uint64_t count);
    // Replaces [begin, end) with bytes, the history and the undo kept in step.
    void Replace(uint64_t begin, uint64_t end, const std::string &bytes);

    textstore::TextStore store_;
    history::ArrivalClock clock_;
    history::ArrivalTimes times_;
    history::Marks marks_;
    MemoUndo undo_;
    uint64_t anchor_ = 0;
    uint64_t caret_ = 0;
    std::vector<MemoDocumentObserver *> observers_;
};
