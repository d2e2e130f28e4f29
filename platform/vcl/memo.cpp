#include "platform/vcl/memo.h"

#include <QPlainTextEdit>

class MemoEditor : public QPlainTextEdit {
public:
    MemoEditor() = default;
};

TMemo::TMemo(TComponent *owner) : TWinControl(owner), editor_(new MemoEditor) {}
TMemo::~TMemo() { delete editor_; }
AnsiString TMemo::Text() const { return editor_->toPlainText().toStdString(); }
void TMemo::SetText(const AnsiString &text) { editor_->setPlainText(QString::fromStdString(text)); }
int TMemo::GetTextLen() const { return int(Text().size()); }
int TMemo::SelStart() const { return 0; }
void TMemo::SetSelStart(int) {}
int TMemo::SelLength() const { return 0; }
void TMemo::SetSelLength(int) {}
void TMemo::Clear() { SetText(AnsiString()); }
void TMemo::SetScrollBars(TScrollStyle) {}
TMemo::TScrollStyle TMemo::ScrollBars() const { return ssNone; }
void TMemo::SetWordWrap(bool) {}
bool TMemo::WordWrap() const { return true; }
void TMemo::AppendReceived(const char *bytes, std::size_t count) { SetText(Text() + AnsiString(bytes, count)); }
void TMemo::AppendReceived(const AnsiString &bytes) { AppendReceived(bytes.data(), bytes.size()); }
