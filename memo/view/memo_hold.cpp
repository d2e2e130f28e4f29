#include "memo/view/memo_hold.h"

#include <QToolButton>

#include "memo/view/memo_texts.h"

namespace {

// Space between the mark and the view's edges.
constexpr int kInset = 2;

} // namespace

MemoHold::MemoHold(QWidget &host, std::function<void()> onJump) : host_(host), onJump_(std::move(onJump)) {}

void MemoHold::SetHeld(bool held)
{
    held_ = held;
    if (!held)
        waiting_ = false;
    Show(MarkShown());
}

void MemoHold::DataArrived()
{
    if (held_)
        waiting_ = true;
}

void MemoHold::ViewMoved(bool endInView)
{
    if (endInView)
        waiting_ = false;
    Show(MarkShown());
}

void MemoHold::Place(const QRect &area)
{
    area_ = area;
    if (!mark_)
        return;
    const QSize size = mark_->sizeHint();
    mark_->setGeometry(area.right() + 1 - kInset - size.width(), area.bottom() + 1 - kInset - size.height(),
                       size.width(), size.height());
}

void MemoHold::Raise()
{
    if (mark_)
        mark_->raise();
}

QRect MemoHold::MarkRect() const { return mark_ && mark_->isVisible() ? mark_->geometry() : QRect(); }

void MemoHold::Show(bool shown)
{
    if (!mark_) {
        if (!shown)
            return;
        mark_ = new QToolButton(&host_);
        mark_->setText(memotexts::NewData());
        mark_->setFocusPolicy(Qt::NoFocus);
        mark_->setCursor(Qt::PointingHandCursor);
        QObject::connect(mark_, &QToolButton::clicked, [this] { onJump_(); });
    }
    if (shown) {
        Place(area_);
        mark_->raise();
    }
    mark_->setVisible(shown);
}
