#include "platform/vcl/memo_editor.h"

#include <cstring>

#include <QMimeData>
#include <QScrollBar>
#include <QTextBlock>
#include <QTimer>

#include "platform/vcl/gbk_display.h"

namespace {

int BreakWidth(const QTextBlock &block)
{
    return block.next().isValid() ? int(std::strlen(BreakBytes(block.userState()))) : 0;
}

void AppendBlockBytes(const QTextBlock &block, AnsiString &out)
{
    const QString text = block.text();
    char bytes[2];
    for (const QChar c : text)
        out.append(bytes, size_t(gbk::CharBytes(c.unicode(), bytes)));
    if (block.next().isValid())
        out.append(BreakBytes(block.userState()));
}

int BlockByteLength(const QTextBlock &block)
{
    const QString text = block.text();
    int length = 0;
    char bytes[2];
    for (const QChar c : text)
        length += gbk::CharBytes(c.unicode(), bytes);
    return length + BreakWidth(block);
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
    if (!flushQueued_) {
        flushQueued_ = true;
        QTimer::singleShot(0, this, [this] { Flush(); });
    }
}

void MemoEditor::Flush()
{
    flushQueued_ = false;
    if (pending_.isEmpty())
        return;
    if (operatorEdited_) {
        feed_.Reset(document()->lastBlock().length() - 1);
        operatorEdited_ = false;
    }
    FeedEdit edit;
    feed_.Feed(pending_.constData(), size_t(pending_.size()), edit);
    pending_.clear();
    ApplyAtEnd(edit);
    SelectAllShowEnd();
}

void MemoEditor::ApplyAtEnd(const FeedEdit &edit)
{
    QTextDocument *doc = document();
    applying_ = true;
    doc->setUndoRedoEnabled(false);
    QTextCursor cursor(doc);
    cursor.movePosition(QTextCursor::End);
    if (edit.completeHeldLead) {
        cursor.deletePreviousChar();
        cursor.insertText(QString(QChar(edit.completeHeldLead)));
    }
    if (edit.crBecomesCrLf) {
        QTextBlock ended = doc->lastBlock().previous();
        if (ended.isValid())
            ended.setUserState(int(BreakKind::CrLf));
    }
    if (!edit.text.isEmpty()) {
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
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next())
        AppendBlockBytes(block, out);
    return out;
}

int MemoEditor::TextLength()
{
    Flush();
    int length = 0;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next())
        length += BlockByteLength(block);
    return length;
}

void MemoEditor::SetText(const AnsiString &text)
{
    if (Text() == text)
        return;
    FeedEdit edit;
    feed_.Reset(0);
    feed_.Feed(text.data(), text.size(), edit);
    applying_ = true;
    setPlainText(QString());
    applying_ = false;
    ApplyAtEnd(edit);
    operatorEdited_ = false;
    QTextCursor start(document());
    setTextCursor(start);
}

// ---- Selection ----

int MemoEditor::DocToText(int docPosition) const
{
    int text = 0;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        const int length = block.length() - 1;
        if (docPosition <= block.position() + length)
            return text + (docPosition - block.position());
        text += length + BreakWidth(block);
    }
    return text;
}

int MemoEditor::TextToDoc(int textPosition) const
{
    int text = 0;
    QTextBlock block = document()->begin();
    for (; block.isValid(); block = block.next()) {
        const int length = block.length() - 1;
        if (textPosition <= text + length)
            return block.position() + (textPosition - text);
        text += length;
        const int breakWidth = BreakWidth(block);
        if (textPosition < text + breakWidth)
            return block.position() + length;   // inside a CR LF: the line's end
        text += breakWidth;
    }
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
        text += block.text().mid(from, to - from);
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
    const int endState = doc->findBlock(before.selectionEnd()).userState();
    const int revision = doc->revision();
    edit();
    const QTextBlock caretBlock = textCursor().block();
    if (doc->revision() == revision || caretBlock.blockNumber() <= startNumber)
        return;
    for (QTextBlock block = doc->findBlockByNumber(startNumber); block.isValid() && block != caretBlock;
         block = block.next())
        block.setUserState(int(BreakKind::CrLf));
    QTextBlock(caretBlock).setUserState(endState);
}

void MemoEditor::insertFromMimeData(const QMimeData *source)
{
    KeepBreaksAcross([&] { QPlainTextEdit::insertFromMimeData(source); });
}

void MemoEditor::keyPressEvent(QKeyEvent *event)
{
    KeepBreaksAcross([&] { QPlainTextEdit::keyPressEvent(event); });
}

void MemoEditor::inputMethodEvent(QInputMethodEvent *event)
{
    KeepBreaksAcross([&] { QPlainTextEdit::inputMethodEvent(event); });
}
