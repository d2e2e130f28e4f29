// The base classes of the visible controls: a control is a component with a
// Qt widget underneath, placed in its parent's client area in pixels.
#pragma once

#include <vector>

#include <QPointer>
#include <QWidget>

#include "compat/rtl/classes.h"
#include "compat/rtl/handler_guard.h" // RunGuarded: the application shows what a handler raises

class TWinControl;

class TControl : public TComponent {
public:
    // Makes the control with a plain widget; subclasses put their own in with
    // SetWidget.  The owner deletes the control, the control its widget.
    explicit TControl(TComponent *owner);
    ~TControl() override;

    // Places the control's widget in the parent's client area and shows it
    // with the parent; nullptr takes it out.
    void SetParent(TWinControl *parent);
    TWinControl *Parent() const { return parent_; }

    void SetBounds(int left, int top, int width, int height);
    int Left() const;
    int Top() const;
    int Width() const;
    int Height() const;

    // The Qt widget underneath (tests, layout).
    QWidget *Widget() const { return widget_; }

protected:
    // Replaces the widget underneath; the control takes ownership of it and
    // keeps parent and geometry.  Qt may delete it first through its parent,
    // which the control notices.
    void SetWidget(QWidget *widget);

private:
    friend class TWinControl;
    QPointer<QWidget> widget_;
    TWinControl *parent_ = nullptr;
};

// A control that can hold other controls and take the keyboard focus.  Focus
// moves through siblings by TabOrder, entering containers in place.
class TWinControl : public TControl {
public:
    explicit TWinControl(TComponent *owner);
    ~TWinControl() override;

    // The place among the parent's focusable children, from 0; setting it
    // moves the control there and shifts the others, as the form designer does.
    int TabOrder() const;
    void SetTabOrder(int order);

    // The children in tab order.
    const std::vector<TWinControl *> &TabList() const { return tabList_; }

private:
    friend class TControl;
    void InsertControl(TControl *control);
    void RemoveControl(TControl *control);
    // Chains the Qt focus order of every widget under the top-most parent.
    void UpdateFocusChain();

    std::vector<TControl *> controls_;
    std::vector<TWinControl *> tabList_;
};
