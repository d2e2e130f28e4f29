// Holding a receive memo's view while bytes keep arriving.  While held,
// appends go on without moving the view or the operator's selection; once
// more has arrived than the view shows, a small mark at the view's bottom
// edge says so, and a click on it jumps to the end.  Released, the memo
// follows its appends again from the next one.
#pragma once

#include <functional>

#include <QRect>

class QToolButton;
class QWidget;

class MemoHold {
public:
    // host: the widget the mark sits on; onJump: what a click on the mark does.
    MemoHold(QWidget &host, std::function<void()> onJump);

    bool Held() const { return held_; }
    // Releasing forgets what arrived while held and takes the mark away.
    void SetHeld(bool held);
    // Bytes arrived while held: the mark shows once the view has been
    // refreshed without the end in view, until the end is in view.
    void DataArrived();
    // The view was scrolled or refreshed; endInView: it shows the end.
    void ViewMoved(bool endInView);
    bool MarkShown() const { return held_ && waiting_; }

    // The area of the view the mark stands in, in the host's coordinates;
    // the mark keeps to its bottom right corner.
    void Place(const QRect &area);
    // The mark above whatever else lies on the host.
    void Raise();
    // The mark's rectangle in the host's coordinates (empty when not shown).
    QRect MarkRect() const;

private:
    void Show(bool shown);

    QWidget &host_;
    std::function<void()> onJump_;
    QToolButton *mark_ = nullptr; // made the first time it shows
    QRect area_;
    bool held_ = false;
    bool waiting_ = false;
};
