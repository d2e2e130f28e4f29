#include "memo/view/memo_scroll_bar.h"

#include <utility>

#include <QAbstractScrollArea>
#include <QStyle>
#include <QStyleOptionSlider>

MemoScrollBar::MemoScrollBar(Qt::Orientation orientation, QWidget *parent) : QScrollBar(orientation, parent) {}

MemoScrollBar *MemoScrollBar::InstallOn(QAbstractScrollArea &area)
{
    auto *bar = new MemoScrollBar(Qt::Vertical);
    bar->setSingleStep(1); // a paragraph, or a row of the hex view
    area.setVerticalScrollBar(bar);
    // The area's own wiring: a layout queued at every range change.  Without
    // it (a later Qt may name it otherwise), the layouts simply go on as before.
    QObject::disconnect(bar, SIGNAL(rangeChanged(int, int)), &area, SLOT(_q_showOrHideScrollBars()));
    bar->area_ = &area;
    return bar;
}

MemoScrollBar::Changes::Changes(MemoScrollBar &bar) : bar_(bar), wasEmpty_(bar.Empty()) { bar_.inChanges_ = true; }

MemoScrollBar::Changes::~Changes()
{
    bar_.inChanges_ = false;
    if (std::exchange(bar_.changed_, false) && !bar_.LooksAsPainted())
        bar_.update();
    // Setting the policy again lays the area out, showing or hiding the bar.
    if (bar_.area_ && bar_.Empty() != wasEmpty_)
        bar_.area_->setVerticalScrollBarPolicy(bar_.area_->verticalScrollBarPolicy());
}

MemoScrollBar::Look MemoScrollBar::LookNow() const
{
    QStyleOptionSlider option;
    initStyleOption(&option);
    Look look;
    look.thumb = style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this);
    look.atMinimum = value() <= minimum();
    look.atMaximum = value() >= maximum();
    return look;
}

void MemoScrollBar::sliderChange(SliderChange change)
{
    // A change of range, steps or value that leaves the thumb where it was
    // painted owes no repaint; anything else repaints as the bar always did.
    if (change != SliderOrientationChange) {
        if (inChanges_) {
            changed_ = true;
            return;
        }
        if (LooksAsPainted())
            return;
    }
    QScrollBar::sliderChange(change);
}

void MemoScrollBar::paintEvent(QPaintEvent *event)
{
    painted_ = LookNow();
    hasPainted_ = true;
    QScrollBar::paintEvent(event);
}
