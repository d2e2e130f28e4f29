/*
 * Keeps the memo's text as a document of blocks and converts between bytes, text positions and
 * document positions. Received bytes gather in pending_; Flush turns them into a FeedEdit through
 * feed_ and applies it at the document's end. The public calls that read or set the text or
 * selection flush first, so they work on everything received so far. Typing, pasting and input
 * methods run inside KeepBreaksAcross, which repairs the block states, and a change made outside
 * our own edits sets operatorEdited_, which makes the next Flush restart feed_ from the document.
 */
#include "platform/vcl/memo_editor.h"

#include <cstring>

#include <QKeyEvent>
#include <QMimeData>
#include <QScrollBar>
#include <QTextBlock>
#include <QTimer>

#include "platform/vcl/gbk_display.h"

using memotext::BreakKind;

namespace {

// The last block ends the text, not a line, so it has width 0 whatever its state says.
int BreakWidth(const QTextBlock &block)
{
    return block.next().isValid() ? int(std::strlen(memotext::BreakBytes(block.userState()))) : 0;
}

} // namespace

MemoEditor::MemoEditor()
{
    setTabChangesFocus(true);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // As the platform's memo draws it: the selection shows only while focused.
    QPalette pal = palette();
    pal.setColor(QPalette::Inactive, QPalette::Highlight, pal.color(QPalette::Inactive, QPalette::Base));
    pal.setColor(QPalette::Inactive, QPalette::HighlightedText, pal.color(QPalette::Inactive, QPalette::Text));
    setPalette(pal);
    connect(document(), &QTextDocument::contentsChange, this, [this](int, int, int) {
        if (!applying_)
            operatorEdited_ = true;
    });
}

// ---- Receiving ----

void MemoEditor::AppendReceived(const char *bytes, std::size_t count)
{
    if (count == 0)
        return;
    pending_.append(bytes, qsizetype(count));
    if (pending_.size() >= kMaxPending) {
        Flush();
        return;
    }
    if (!flushQueued_) {
        flushQueued_ = true;
        // With 10 ms since the last batch the wait is max(15, 30) = 30 ms; after 100 ms, or before
        // the first batch, it is 15 ms.
        const qint64 sinceLast = sinceFlush_.isValid() ? sinceFlush_.elapsed() : kFlushIntervalMs;
        const int delay = int(qMax<qint64>(kFlushDelayMs, kFlushIntervalMs - sinceLast));
        QTimer::singleShot(delay, Qt::PreciseTimer, this, [this] { Flush(); });
    }
}

void MemoEditor::Flush()
{
    flushQueued_ = false;
    if (pending_.isEmpty())
        return;
    if (operatorEdited_) {
        // The feed's column, held lead byte and pending CR describe an end of text that may be
        // gone. Block length counts the separator, hence the - 1.
        feed_.Reset(document()->lastBlock().length() - 1);
        operatorEdited_ = false;
    }
    sinceFlush_.start();
    batch_.Clear();
    feed_.Feed(pending_.constData(), size_t(pending_.size()), batch_);
    pending_.resize(0);
    ApplyAtEnd(batch_);
    SelectAllShowEnd();
    if (pending_.capacity() > 2 * kMaxPending)
        pending_ = QByteArray();
    if (batch_.text.capacity() > 4 * kMaxPending)
        batch_ = FeedEdit();
}

void MemoEditor::ApplyAtEnd(const FeedEdit &edit)
{
    QTextDocument *doc = document();
    applying_ = true;
    // Turning undo off empties the history, whose recorded positions would not allow for the text
    // put in here.
    doc->setUndoRedoEnabled(false);
    QTextCursor cursor(doc);
    cursor.movePosition(QTextCursor::End);
    // The repairs to the previous batch's last character come before the insertion, since both
    // find their place by counting back from the document's end.
    if (edit.completeHeldLead) {
        cursor.deletePreviousChar();
        cursor.insertText(QString(QChar(edit.completeHeldLead)));
    }
    // Here the CR closed its block, so the last block is still empty and only the state of the one
    // before it changes.
    if (edit.crToCrLf == FeedEdit::CrToCrLf::BlockBreak) {
        QTextBlock ended = doc->lastBlock().previous();
        if (ended.isValid())
            ended.setUserState(int(BreakKind::CrLf));
    } else if (edit.crToCrLf == FeedEdit::CrToCrLf::MarkedSeparator) {
        QTextCursor marker(doc);
        // For "a", marker, separator the character count is 4 with the final block end, so the
        // marker is at 4 - 3 = 1.
        marker.setPosition(doc->characterCount() - 3); // the marker, then the separator
        marker.deleteChar();
    }
    if (!edit.text.isEmpty()) {
        // New text continues the present last block, so the first entry of breaks belongs to that
        // block and each further entry to the next one. The block after the last entry is still
        // open and gets no state.
        const int firstNumber = doc->blockCount() - 1;
        cursor.insertText(edit.text);
        QTextBlock block = doc->findBlockByNumber(firstNumber);
        for (const BreakKind kind : edit.breaks) {
            block.setUserState(int(kind));
            block = block.next();
        }
    }
    doc->setUndoRedoEnabled(true);
    applying_ = false;
}

void MemoEditor::SelectAllShowEnd()
{
    QTextCursor all(document());
    all.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    setTextCursor(all);
    ensureCursorVisible();
}

// ---- The whole text ----

AnsiString MemoEditor::Text()
{
    Flush();
    AnsiString out;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        memotext::AppendBytes(block.text(), out);
        if (block.next().isValid())
            out.append(memotext::BreakBytes(block.userState()));
    }
    return out;
}

// Counts bytes as Text would return them, without building the string; the selection calls count
// shown characters instead.
int MemoEditor::TextLength()
{
    Flush();
    int length = 0;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next())
        length += memotext::ByteLength(block.text()) + BreakWidth(block);
    return length;
}

void MemoEditor::SetText(const AnsiString &text)
{
    // Equal text leaves selection and undo history alone. Text() also flushes, so bytes queued
    // earlier cannot turn up after the new text.
    if (Text() == text)
        return;
    FeedEdit edit;
    feed_.Reset(0);
    feed_.Feed(text.data(), text.size(), edit);
    applying_ = true;
    setPlainText(QString());
    applying_ = false;
    ApplyAtEnd(edit);
    // feed_ now matches the document's end, so received bytes carry on from it: text set to end in
    // CR and then a received LF become one CR LF.
    operatorEdited_ = false;
    QTextCursor start(document());
    setTextCursor(start);
}

// ---- Selection ----

int MemoEditor::DocToText(int docPosition) const
{
    // With "ab" ended by CR LF and then "cd", document position 4 (before "d") becomes 2 + 2 for
    // the first block plus 1, which is 5: the block boundary is one document position but two text
    // positions.
    int text = 0;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        const QString shown = block.text();
        if (docPosition <= block.position() + shown.size())
            return text + memotext::TextLength(QStringView(shown).left(docPosition - block.position()));
        text += memotext::TextLength(shown) + BreakWidth(block);
    }
    return text;
}

int MemoEditor::TextToDoc(int textPosition) const
{
    // The reverse of DocToText, walking the blocks from the start. In "ab" CR LF "cd", text
    // position 4 is the start of "cd", document position 3, while 3 falls between CR and LF and
    // gives 2.
    int text = 0;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        const QString shown = block.text();
        const int length = memotext::TextLength(shown);
        if (textPosition <= text + length)
            return block.position() + memotext::OffsetOfTextPosition(shown, textPosition - text);
        text += length;
        const int breakWidth = BreakWidth(block);
        if (textPosition < text + breakWidth)
            return block.position() + int(shown.size()); // inside a CR LF: the line's end
        text += breakWidth;
    }
    // Positions past the end land on the last place a cursor can stand.
    return document()->characterCount() - 1;
}

int MemoEditor::SelStart()
{
    Flush();
    return DocToText(textCursor().selectionStart());
}

int MemoEditor::SelLength()
{
    Flush();
    const QTextCursor cursor = textCursor();
    return DocToText(cursor.selectionEnd()) - DocToText(cursor.selectionStart());
}

void MemoEditor::SetSelStart(int start)
{
    // Queued bytes go in first, because showing them selects the whole text and would replace the
    // selection set here.
    Flush();
    QTextCursor cursor(document());
    cursor.setPosition(TextToDoc(qMax(0, start)));
    setTextCursor(cursor);
}

void MemoEditor::SetSelLength(int length)
{
    Flush();
    QTextCursor cursor = textCursor();
    const int start = cursor.selectionStart();
    // The length is added in text positions, since a CR LF between blocks counts two there and one
    // in the document.
    const int end = length <= 0 ? start : TextToDoc(DocToText(start) + length);
    cursor.setPosition(start);
    cursor.setPosition(end, QTextCursor::KeepAnchor);
    setTextCursor(cursor);
    ensureCursorVisible();
}

// ---- The operator's edits and copies ----

QMimeData *MemoEditor::createMimeDataFromSelection() const
{
    const QTextCursor cursor = textCursor();
    const int start = cursor.selectionStart();
    const int end = cursor.selectionEnd();
    QString text;
    for (QTextBlock block = document()->findBlock(start); block.isValid() && block.position() <= end;
         block = block.next()) {
        const int from = qMax(start, block.position()) - block.position();
        const int blockEnd = block.position() + block.length() - 1;
        const int to = qMin(end, blockEnd) - block.position();
        text += memotext::ForClipboard(QStringView(block.text()).mid(from, to - from));
        // The block's end is inside the selection only when end lies beyond it. A soft break adds
        // nothing, so a long line cut into blocks is copied as one line.
        if (end > blockEnd && block.userState() != int(BreakKind::Soft))
            text += QLatin1Char('\n');
    }
    auto *data = new QMimeData;
    data->setText(text);
    return data;
}

template <typename Edit>
void MemoEditor::KeepBreaksAcross(Edit &&edit)
{
    Flush();
    QTextDocument *doc = document();
    const QTextCursor before = textCursor();
    const int startNumber = doc->findBlock(before.selectionStart()).blockNumber();
    // Replacing a selection removes the breaks inside it, so the one that survives is that of the
    // block where the selection ended.
    const int endState = doc->findBlock(before.selectionEnd()).userState();
    const int revision = doc->revision();
    edit();
    const QTextBlock caretBlock = textCursor().block();
    // An unchanged revision means that only the caret moved; a caret no further down than the
    // starting block means that no new break precedes it.
    if (doc->revision() == revision || caretBlock.blockNumber() <= startNumber)
        return;
    // Enter in the middle of "abcd" ended by LF leaves "ab" with CR LF and "cd" with the LF.
    for (QTextBlock block = doc->findBlockByNumber(startNumber); block.isValid() && block != caretBlock;
         block = block.next())
        block.setUserState(int(BreakKind::CrLf));
    // The copy is needed only because caretBlock is const; it refers to the same block of the
    // document.
    QTextBlock(caretBlock).setUserState(endState);
}

void MemoEditor::StepBeforeMarker()
{
    QTextCursor cursor = textCursor();
    const int at = cursor.position();
    if (cursor.hasSelection() || at == 0)
        return;
    const QTextDocument *doc = document();
    // With "a", LF mark, separator, a caret at 2 moves to 1. CR LF breaks have no mark, so nothing
    // moves there.
    if (memotext::IsMark(doc->characterAt(at - 1).unicode()) &&
        doc->characterAt(at).unicode() == memotext::kLineSeparator) {
        cursor.setPosition(at - 1);
        setTextCursor(cursor);
    }
}

void MemoEditor::insertFromMimeData(const QMimeData *source)
{
    KeepBreaksAcross([&] {
        StepBeforeMarker();
        QPlainTextEdit::insertFromMimeData(source);
    });
}

void MemoEditor::keyPressEvent(QKeyEvent *event)
{
    KeepBreaksAcross([&] {
        const int key = event->key();
        // Delete takes the character after the caret, which after a step would be the marker.
        if (!event->text().isEmpty() && key != Qt::Key_Delete && key != Qt::Key_Escape)
            StepBeforeMarker(); // typing, Backspace, Enter
        QPlainTextEdit::keyPressEvent(event);
    });
}

void MemoEditor::inputMethodEvent(QInputMethodEvent *event)
{
    KeepBreaksAcross([&] {
        // Text still being composed steps too, so it is shown where it will be committed.
        if (!event->commitString().isEmpty() || !event->preeditString().isEmpty())
            StepBeforeMarker();
        QPlainTextEdit::inputMethodEvent(event);
    });
}
