// The Qt widget under TMemo: a plain text editor whose document holds the
// memo's text as shown, one block per line (long lines cut into several
// blocks), each block's user state telling how its line ends.
#pragma once

#include <cstddef>

#include <QByteArray>
#include <QPlainTextEdit>

#include "platform/rtl/sysutils.h"
#include "platform/vcl/memo_feed.h"

class MemoEditor : public QPlainTextEdit {
public:
    // Lines longer than this many characters are held as several blocks, so
    // that laying out the line being appended to stays cheap.
    static constexpr int kMaxBlockLength = 2048;

    MemoEditor();

    AnsiString Text();
    void SetText(const AnsiString &text);
    int TextLength();

    // Selection in characters of the text: every shown character is one,
    // a CR LF break two, a CR or LF break one.
    int SelStart();
    int SelLength();
    void SetSelStart(int start);
    void SetSelLength(int length);

    // Queues bytes for the end of the text; they are shown, the whole text
    // selected and its end scrolled into view once the event loop turns, or
    // as soon as the text or selection is read.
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

    int DocToText(int docPosition) const;
    int TextToDoc(int textPosition) const;

    ReceiveFeed feed_{kMaxBlockLength};
    QByteArray pending_;
    bool flushQueued_ = false;
    bool applying_ = false;        // our own edit is running
    bool operatorEdited_ = false;  // the document changed since our last edit
};
