#include "memo/document/memo_document.h"

#include <algorithm>

MemoDocument::MemoDocument(const textstore::Encoding &encoding) : store_(encoding) {}

void MemoDocument::AddObserver(MemoDocumentObserver *observer) { observers_.push_back(observer); }

void MemoDocument::RemoveObserver(MemoDocumentObserver *observer)
{
    observers_.erase(std::remove(observers_.begin(), observers_.end(), observer), observers_.end());
}

// By index: an observer may add another while it is told.
template <class Tell>
void MemoDocument::TellAll(Tell &&tell) const
{
    for (std::size_t i = 0; i < observers_.size(); ++i)
        tell(*observers_[i]);
}

// ---- The text ----

std::string MemoDocument::Text() const
{
    std::string out;
    out.reserve(std::size_t(store_.Size()));
    store_.Read(0, store_.Size(), out);
    return out;
}

textstore::TextSlice MemoDocument::Slice(uint64_t begin, uint64_t end) const
{
    begin = std::min(begin, store_.Size());
    end = std::clamp(end, begin, store_.Size());
    return store_.Slice(begin, end - begin);
}

void MemoDocument::SetText(const std::string &text)
{
    if (text.size() == store_.Size() && Text() == text)
        return;
    const uint64_t oldSize = store_.Size();
    TellAll([&](MemoDocumentObserver &o) { o.Editing(0, oldSize); });
    store_.Clear();
    store_.Append(text.data(), text.size());
    times_.Clear();
    times_.Append(text.size(), clock_.Now());
    marks_.Clear();
    anchor_ = caret_ = 0;
    undo_.Clear();
    TellAll([&](MemoDocumentObserver &o) { o.Edited(0, oldSize, text.size()); });
    TellAll([](MemoDocumentObserver &o) { o.SelectionMoved(); });
}

void MemoDocument::Append(const char *bytes, std::size_t count, history::Millis time)
{
    const history::ArrivalPiece piece{count, time};
    Append(bytes, count, &piece, 1);
}

void MemoDocument::Append(const char *bytes, std::size_t count, const history::ArrivalPiece *pieces,
                          std::size_t pieceCount)
{
    if (count == 0)
        return;
    const history::Millis first = pieceCount > 0 ? pieces[0].time : clock_.Now();
    TellAll([&](MemoDocumentObserver &o) { o.Receiving(bytes, count, first); });
    const uint64_t oldSize = store_.Size();
    const uint64_t oldParagraphs = store_.ParagraphCount();
    store_.Append(bytes, count);
    uint64_t left = count;
    history::Millis last = first;
    for (std::size_t i = 0; i < pieceCount && left > 0; ++i) {
        const uint64_t n = std::min<uint64_t>(pieces[i].count, left);
        times_.Append(n, pieces[i].time);
        last = pieces[i].time;
        left -= n;
    }
    if (left > 0)
        times_.Append(left, last);
    undo_.Clear();
    TellAll([&](MemoDocumentObserver &o) { o.Appended(oldSize, oldParagraphs); });
}

// ---- The operator's edits ----

void MemoDocument::HistoryErased(uint64_t offset, uint64_t count)
{
    times_.Erase(offset, count);
    marks_.Erase(offset, count);
}

void MemoDocument::HistoryInserted(uint64_t offset, uint64_t count)
{
    times_.Insert(offset, count, clock_.Now());
    marks_.Insert(offset, count);
}

void MemoDocument::Replace(uint64_t begin, uint64_t end, const std::string &bytes)
{
    if (end > begin) {
        store_.Erase(begin, end - begin);
        HistoryErased(begin, end - begin);
    }
    if (!bytes.empty()) {
        store_.Insert(begin, bytes.data(), bytes.size());
        HistoryInserted(begin, bytes.size());
    }
}

void MemoDocument::ReplaceSelection(const std::string &bytes, bool typing)
{
    const uint64_t begin = SelectionBegin(), end = SelectionEnd();
    if (begin == end && bytes.empty())
        return;
    TellAll([&](MemoDocumentObserver &o) { o.Editing(begin, end); });
    const bool keepUndo = MemoUndo::Keeps(end - begin);
    std::string removed = keepUndo ? SelectedBytes() : std::string();
    Replace(begin, end, bytes);
    anchor_ = caret_ = store_.StopAtOrBefore(begin + bytes.size());
    if (keepUndo)
        undo_.Record(begin, std::move(removed), bytes, typing);
    else
        undo_.Clear();
    TellAll([&](MemoDocumentObserver &o) { o.Edited(begin, end - begin, bytes.size()); });
    TellAll([](MemoDocumentObserver &o) { o.SelectionMoved(); });
}

bool MemoDocument::Undo()
{
    if (undo_.Empty())
        return false;
    const MemoUndo::Step step = undo_.TakeLast();
    TellAll([&](MemoDocumentObserver &o) { o.Editing(step.offset, step.offset + step.inserted.size()); });
    Replace(step.offset, step.offset + step.inserted.size(), step.removed);
    anchor_ = step.offset;
    caret_ = step.offset + step.removed.size();
    TellAll([&](MemoDocumentObserver &o) { o.Edited(step.offset, step.inserted.size(), step.removed.size()); });
    TellAll([](MemoDocumentObserver &o) { o.SelectionMoved(); });
    return true;
}

// ---- The history beside the text ----

void MemoDocument::AddMark(history::MarkKind kind)
{
    const uint64_t end = store_.Size();
    marks_.Add({end, clock_.Now(), kind});
    TellAll([&](MemoDocumentObserver &o) { o.MarkAdded(end); });
}

// ---- The selection ----

std::string MemoDocument::SelectedBytes() const
{
    std::string bytes;
    store_.Read(SelectionBegin(), SelectionEnd() - SelectionBegin(), bytes);
    return bytes;
}

void MemoDocument::Select(uint64_t anchor, uint64_t caret)
{
    anchor_ = anchor;
    caret_ = caret;
    TellAll([](MemoDocumentObserver &o) { o.SelectionMoved(); });
}

void MemoDocument::MoveCaret(uint64_t offset, bool keepAnchor)
{
    const uint64_t caret = store_.StopAtOrBefore(std::min(offset, store_.Size()));
    Select(keepAnchor ? anchor_ : caret, caret);
}

uint64_t MemoDocument::SelStart() const { return store_.PositionOfOffset(SelectionBegin()); }

uint64_t MemoDocument::SelLength() const { return store_.PositionOfOffset(SelectionEnd()) - SelStart(); }

void MemoDocument::SetSelStart(uint64_t start)
{
    const uint64_t offset = store_.OffsetOfPosition(start);
    Select(offset, offset);
}

void MemoDocument::SetSelLength(uint64_t length)
{
    const uint64_t start = SelStart();
    Select(store_.OffsetOfPosition(start), store_.OffsetOfPosition(start + std::min(length, UINT64_MAX - start)));
}

void MemoDocument::Showing() const
{
    TellAll([](MemoDocumentObserver &o) { o.Showing(); });
}
