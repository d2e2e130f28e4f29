// A memo's scroll bar that repaints only when what it shows has changed.
// In a flood every append grows the range, yet with a long text the thumb
// stays on the same pixels at the end; repainting the bar, and the panel
// behind it, every frame cost the window's thread about a millisecond a frame.
// The range itself stays exact, so a drag works from the true range.
#pragma once

#include <QRect>
#include <QScrollBar>

class QAbstractScrollArea;

class MemoScrollBar : public QScrollBar {
public:
    explicit MemoScrollBar(Qt::Orientation orientation, QWidget *parent = nullptr);

    // Makes a new bar, stepping by one, the area's vertical scroll bar.  The
    // area lays its children out again only when the range becomes empty or
    // stops being empty (what shows or hides a bar kept as needed), not at
    // every change of it: each layout raises both scroll bars, and with the
    // horizontal one shown too that repainted both bars and the frame behind
    // them at every frame.
    static MemoScrollBar *InstallOn(QAbstractScrollArea &area);

    // The range, page step and value a view sets together are judged
    // together, by where they leave the thumb: growing the range first moves
    // the value off the end for a moment, which is no reason to repaint.
    class Changes {
    public:
        explicit Changes(MemoScrollBar &bar);
        ~Changes();
        Changes(const Changes &) = delete;
        Changes &operator=(const Changes &) = delete;

    private:
        MemoScrollBar &bar_;
        bool wasEmpty_;
    };

protected:
    void sliderChange(SliderChange change) override;
    void paintEvent(QPaintEvent *event) override;

private:
    // What a paint of the bar depends on among the slider's numbers.
    struct Look {
        QRect thumb;
        bool atMinimum = false;
        bool atMaximum = false;
        bool operator==(const Look &o) const
        {
            return thumb == o.thumb && atMinimum == o.atMinimum && atMaximum == o.atMaximum;
        }
    };
    Look LookNow() const;
    bool LooksAsPainted() const { return hasPainted_ && LookNow() == painted_; }

    bool Empty() const { return maximum() <= minimum(); }

    QAbstractScrollArea *area_ = nullptr;
    Look painted_;
    bool hasPainted_ = false;
    bool inChanges_ = false;
    bool changed_ = false;
};
