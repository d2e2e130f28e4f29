#include "compat/vcl/controls.h"

#include <algorithm>

TControl::TControl(TComponent *owner) : TComponent(owner), widget_(new QWidget) {}

TControl::~TControl()
{
    if (parent_)
        parent_->RemoveControl(this);
    delete widget_.data(); // null when Qt already deleted it with its parent
}

void TControl::SetWidget(QWidget *widget)
{
    QWidget *old = widget_.data();
    if (widget == old)
        return;
    widget_ = widget;
    if (old) {
        widget->setGeometry(old->geometry());
        if (parent_) {
            widget->setParent(parent_->Widget());
            widget->show();
        }
        delete old;
    }
    if (auto *self = dynamic_cast<TWinControl *>(this))
        self->UpdateFocusChain();
}

void TControl::SetParent(TWinControl *parent)
{
    if (parent == parent_)
        return;
    if (parent_)
        parent_->RemoveControl(this);
    parent_ = parent;
    if (!widget_)
        return;
    const QRect geometry = widget_->geometry();
    widget_->setParent(parent ? parent->Widget() : nullptr);
    widget_->setGeometry(geometry);
    if (parent) {
        parent->InsertControl(this);
        widget_->show(); // visible along with its parent, as every control starts
    }
}

void TControl::SetBounds(int left, int top, int width, int height)
{
    if (widget_)
        widget_->setGeometry(left, top, width, height);
}

int TControl::Left() const { return widget_ ? widget_->x() : 0; }
int TControl::Top() const { return widget_ ? widget_->y() : 0; }
int TControl::Width() const { return widget_ ? widget_->width() : 0; }
int TControl::Height() const { return widget_ ? widget_->height() : 0; }

TWinControl::TWinControl(TComponent *owner) : TControl(owner) {}

TWinControl::~TWinControl()
{
    // Children outlive us while the owner deletes its components one by one.
    for (TControl *child : controls_)
        child->parent_ = nullptr;
}

int TWinControl::TabOrder() const
{
    if (!Parent())
        return -1;
    const auto &list = Parent()->tabList_;
    return int(std::find(list.begin(), list.end(), this) - list.begin());
}

void TWinControl::SetTabOrder(int order)
{
    TWinControl *parent = Parent();
    if (!parent)
        return;
    auto &list = parent->tabList_;
    list.erase(std::find(list.begin(), list.end(), this));
    order = std::clamp(order, 0, int(list.size()));
    list.insert(list.begin() + order, this);
    UpdateFocusChain();
}

void TWinControl::InsertControl(TControl *control)
{
    controls_.push_back(control);
    if (auto *win = dynamic_cast<TWinControl *>(control))
        tabList_.push_back(win);
    UpdateFocusChain();
}

void TWinControl::RemoveControl(TControl *control)
{
    controls_.erase(std::remove(controls_.begin(), controls_.end(), control), controls_.end());
    tabList_.erase(std::remove(tabList_.begin(), tabList_.end(), control), tabList_.end());
}

namespace {

void CollectFocusable(const TWinControl *container, std::vector<QWidget *> &out)
{
    for (const TWinControl *child : container->TabList()) {
        QWidget *w = child->Widget();
        if (!w)
            continue;
        if (w->focusPolicy() & Qt::TabFocus)
            out.push_back(w);
        CollectFocusable(child, out);
    }
}

} // namespace

void TWinControl::UpdateFocusChain()
{
    const TWinControl *root = this;
    while (root->Parent())
        root = root->Parent();
    std::vector<QWidget *> chain;
    QWidget *top = root->Widget();
    if (top)
        chain.push_back(top);
    CollectFocusable(root, chain);
    // Qt skips widgets without focus when it links two, so a chain would only
    // be right up to rotation; the top widget takes focus for the moment so
    // that the first control follows it and gets the focus when it shows.
    const Qt::FocusPolicy topPolicy = top ? top->focusPolicy() : Qt::NoFocus;
    if (top)
        top->setFocusPolicy(Qt::TabFocus);
    for (size_t i = 1; i < chain.size(); ++i)
        if (chain[i - 1]->window() == chain[i]->window())
            QWidget::setTabOrder(chain[i - 1], chain[i]);
    if (top)
        top->setFocusPolicy(topPolicy);
}
