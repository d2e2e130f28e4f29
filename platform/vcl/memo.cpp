/*
 * Passes the memo's text, selection and received bytes on to the MemoEditor widget that the
 * constructor creates, and answers empty text or zero while there is no widget. Scroll bar style
 * and word wrap are kept here too; both setters store their value and run ApplyWrapAndScrollBars,
 * because the wrap mode in force depends on the two together.
 */
#include "platform/vcl/memo.h"

#include "platform/vcl/memo_editor.h"

TMemo::TMemo(TComponent *owner) : TWinControl(owner)
{
    SetWidget(new MemoEditor);
    ApplyWrapAndScrollBars();
}

TMemo::~TMemo() = default;

// The cast is unchecked and relies on the constructor having set a MemoEditor; a null widget stays
// null, which the callers test for.
MemoEditor *TMemo::Editor() const { return static_cast<MemoEditor *>(Widget()); }

AnsiString TMemo::Text() const { return Editor() ? Editor()->Text() : AnsiString(); }
void TMemo::SetText(const AnsiString &text)
{
    if (Editor())
        Editor()->SetText(text);
}
int TMemo::GetTextLen() const { return Editor() ? Editor()->TextLength() : 0; }

int TMemo::SelStart() const { return Editor() ? Editor()->SelStart() : 0; }
void TMemo::SetSelStart(int start)
{
    if (Editor())
        Editor()->SetSelStart(start);
}
int TMemo::SelLength() const { return Editor() ? Editor()->SelLength() : 0; }
void TMemo::SetSelLength(int length)
{
    if (Editor())
        Editor()->SetSelLength(length);
}

void TMemo::Clear() { SetText(AnsiString()); }

void TMemo::SetScrollBars(TScrollStyle style)
{
    scrollBars_ = style;
    ApplyWrapAndScrollBars();
}
TMemo::TScrollStyle TMemo::ScrollBars() const { return scrollBars_; }

void TMemo::SetWordWrap(bool wrap)
{
    wordWrap_ = wrap;
    ApplyWrapAndScrollBars();
}
bool TMemo::WordWrap() const { return wordWrap_; }

// Scroll bars are always shown when asked for, as the platform's memo does; a
// horizontal one turns wrapping off.
void TMemo::ApplyWrapAndScrollBars()
{
    MemoEditor *editor = Editor();
    if (!editor)
        return;
    const bool vertical = scrollBars_ == ssVertical || scrollBars_ == ssBoth;
    const bool horizontal = scrollBars_ == ssHorizontal || scrollBars_ == ssBoth;
    editor->setVerticalScrollBarPolicy(vertical ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    editor->setHorizontalScrollBarPolicy(horizontal ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    // wordWrap_ itself is left as it was: with wrapping on, ssBoth gives NoWrap, and a later
    // ssVertical brings WidgetWidth back.
    editor->setLineWrapMode(wordWrap_ && !horizontal ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
}

void TMemo::AppendReceived(const char *bytes, std::size_t count)
{
    if (Editor())
        Editor()->AppendReceived(bytes, count);
}

void TMemo::AppendReceived(const AnsiString &bytes) { AppendReceived(bytes.data(), bytes.size()); }
