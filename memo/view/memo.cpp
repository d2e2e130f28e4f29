#include "memo/view/memo.h"

#include <algorithm>
#include <climits>

#include "memo/view/memo_view.h"

namespace {

int ClampToInt(uint64_t n) { return n > uint64_t(INT_MAX) ? INT_MAX : int(n); }

} // namespace

TMemo::TMemo(TComponent *owner) : TWinControl(owner)
{
    SetWidget(new MemoView);
    ApplyWrapAndScrollBars();
}

TMemo::~TMemo() = default;

MemoView *TMemo::View() const { return static_cast<MemoView *>(Widget()); }

AnsiString TMemo::Text() const { return View() ? View()->Text() : AnsiString(); }
void TMemo::SetText(const AnsiString &text)
{
    if (View())
        View()->SetText(text);
}
int TMemo::GetTextLen() const { return View() ? ClampToInt(View()->TextLength()) : 0; }

int TMemo::SelStart() const { return View() ? ClampToInt(View()->SelStart()) : 0; }
void TMemo::SetSelStart(int start)
{
    if (View())
        View()->SetSelStart(uint64_t(std::max(0, start)));
}
int TMemo::SelLength() const { return View() ? ClampToInt(View()->SelLength()) : 0; }
void TMemo::SetSelLength(int length)
{
    if (View())
        View()->SetSelLength(uint64_t(std::max(0, length)));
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
    MemoView *view = View();
    if (!view)
        return;
    const bool vertical = scrollBars_ == ssVertical || scrollBars_ == ssBoth;
    const bool horizontal = scrollBars_ == ssHorizontal || scrollBars_ == ssBoth;
    view->setVerticalScrollBarPolicy(vertical ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    view->setHorizontalScrollBarPolicy(horizontal ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    view->SetWordWrap(wordWrap_ && !horizontal);
}

void TMemo::AppendReceived(const char *bytes, std::size_t count)
{
    // One time for the tap and the history.
    if (MemoView *view = View())
        AppendReceived(bytes, count, view->Clock().Now());
}
void TMemo::AppendReceived(const AnsiString &bytes) { AppendReceived(bytes.data(), bytes.size()); }

void TMemo::AppendReceived(const char *bytes, std::size_t count, history::Millis time)
{
    if (MemoView *view = View())
        view->AppendReceived(bytes, count, time);
}

void TMemo::SetShowTimes(bool show)
{
    if (View())
        View()->SetShowTimes(show);
}
bool TMemo::ShowTimes() const { return View() && View()->ShowTimes(); }

void TMemo::SetHexView(bool hex)
{
    if (View())
        View()->SetHexView(hex);
}
bool TMemo::HexView() const { return View() && View()->HexView(); }

void TMemo::SetHoldView(bool hold)
{
    if (View())
        View()->SetHoldView(hold);
}
bool TMemo::HoldView() const { return View() && View()->HoldView(); }

void TMemo::AddMark(history::MarkKind kind)
{
    if (View())
        View()->AddMark(kind);
}

void TMemo::AppendReceived(const char *bytes, std::size_t count, const history::ArrivalPiece *pieces,
                           std::size_t pieceCount)
{
    if (MemoView *view = View())
        view->Document().Append(bytes, count, pieces, pieceCount);
}
