// The Qt widget under TMemo: a plain text editor whose document holds the
// memo's text as shown, one block per line (long lines cut into several
// blocks), each block's user state telling how its line ends.
#pragma once

#include <cstddef>

#include <QByteArray>
#include <QElapsedTimer>
#include <QPlainTextEdit>

#include "platform/rtl/sysutils.h"
#include "platform/vcl/memo_feed.h"

class MemoEditor : public QPlainTextEdit {
public:
    // A received break ends the block once it holds this many characters, and
    // a line without breaks is cut at twice as many, so that laying out the
    // block being appended to stays cheap and blocks stay few.
    static constexpr int kBlockLength = 512;
    static constexpr int kMaxBlockLength = 2 * kBlockLength;
    // Received bytes wait this long before they are shown, so that chunks
    // arriving together are laid out and painted together...
    static constexpr int kFlushDelayMs = 15;
    // ...and while they keep coming, batches are shown at most this often:
    // each batch lays out and paints the end of the text once, which costs
    // about as much as inserting 100 KiB...
    static constexpr int kFlushIntervalMs = 40;
    // ...or once this many bytes wait, whichever comes first, so that one
    // batch never holds the event loop for long.
    static constexpr qsizetype kMaxPending = 512 * 1024;

    MemoEditor();

    AnsiString Text();
    void SetText(const AnsiString &text);
    int TextLength();

    // Selection in text positions (memo_text.h): every shown character is
    // one, a CR LF break two, a CR or LF break one.
    int SelStart();
    int SelLength();
    void SetSelStart(int start);
    void SetSelLength(int length);

    // Queues bytes for the end of the text; they are shown, the whole text
    // selected and its end scrolled into view within kFlushDelayMs, or as
    // soon as the text or selection is read.
    void AppendReceived(const char *bytes, std::size_t count);
    // Shows whatever is queued now.
    void Flush();

protected:
    QMimeData *createMimeDataFromSelection() const override;
    void insertFromMimeData(const QMimeData *source) override;
    void keyPressEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;

private:
    // Appends an edit at the end of the document without touching the
    // operator's undo history beyond clearing it.
    void ApplyAtEnd(const FeedEdit &edit);
    void SelectAllShowEnd();
    // Runs an operator's edit; when it put new line breaks in, the block it
    // started in takes the Enter key's CR LF and the break that ended that
    // block moves to the block the caret ends in.
    template <typename Edit>
    void KeepBreaksAcross(Edit &&edit);
    // Text typed at a line's end goes before the break's marker, so that the
    // marker stays with its separator.
    void StepBeforeMarker();

    int DocToText(int docPosition) const;
    int TextToDoc(int textPosition) const;

    ReceiveFeed feed_{kBlockLength};
    // Both keep their memory from one batch to the next, as fresh pages for
    // every batch cost more than filling them; Flush lets go of what an
    // unusually large batch left behind.
    QByteArray pending_;
    FeedEdit batch_;
    QElapsedTimer sinceFlush_;
    bool flushQueued_ = false;
    bool applying_ = false;       // our own edit is running
    bool operatorEdited_ = false; // the document changed since our last edit
};
