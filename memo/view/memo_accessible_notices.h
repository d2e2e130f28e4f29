// Tells screen readers what changed in a memo: text inserted, removed or
// replaced, the caret moved, the selection changed.  Each notice comes only
// while an assistive technology listens (QAccessible::isActive()); without
// one every hook is that check.  Received bytes are told once per frame,
// however many chunks came: a chunk costs a flag, and the notice reads only
// the new characters (at most kMaxNoticeChars of them), never the history.
#pragma once

#include <cstdint>

#include <QAccessible>
#include <QString>
#include <QTimer>

#include "memo/document/memo_document.h"

class MemoView;

class MemoAccessibleNotices : private MemoDocumentObserver {
public:
    // A flood is told by its newest characters, at their own place: a
    // screen reader reads the rest through the text interface.
    static constexpr uint64_t kMaxNoticeChars = 4096;

    // Tells what changes in document, on behalf of view.
    MemoAccessibleNotices(MemoView &view, MemoDocument &document);
    ~MemoAccessibleNotices() override;
    MemoAccessibleNotices(const MemoAccessibleNotices &) = delete;
    MemoAccessibleNotices &operator=(const MemoAccessibleNotices &) = delete;

    // Tells now what is waiting for the next frame.
    void Flush();

    // Qt drops every notice while no assistive technology is active, and
    // only the platform can make one so: while a listener is set, notices
    // go to it instead, as if one listened (for tests; nullptr ends it).
    static void SetTestListener(QAccessible::UpdateHandler listener) { testListener_ = listener; }

private:
    // The document's changes.
    void Receiving(const char *, std::size_t, history::Millis) override
    {
        if (Listening())
            NoteAppending();
    }
    void SelectionMoved() override
    {
        if (Listening())
            Schedule();
    }
    void Editing(uint64_t begin, uint64_t end) override;
    void Edited(uint64_t begin, uint64_t removed, uint64_t inserted) override;

    static bool Listening() { return QAccessible::isActive() || testListener_; }
    static void Post(QAccessibleEvent &&event);
    void NoteAppending();
    void Schedule();
    void TellAppend();
    void TellMoves();

    static inline QAccessible::UpdateHandler testListener_ = nullptr;

    MemoView &view_;
    MemoDocument &document_;
    QTimer frame_;
    bool appendPending_ = false;
    uint64_t appendFromSize_ = 0;  // bytes before the first append of the burst
    uint64_t appendFromCount_ = 0; // characters then
    unsigned char lastByte_ = 0;   // the byte at the end then
    // What screen readers were told last.
    uint64_t caret_ = UINT64_MAX, selBegin_ = UINT64_MAX, selEnd_ = UINT64_MAX;
    // The edit under way, from Editing to Edited.
    struct PendingEdit {
        bool told = false;           // someone listens: tell it when done
        uint64_t begin = 0, end = 0; // the replaced characters
        uint64_t oldCount = 0;       // the character count before the edit
        QString removed;
    } edit_;
};
