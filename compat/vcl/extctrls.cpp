#include "compat/vcl/extctrls.h"

#include <algorithm>

#include <QPainter>

// Paints the figure inside the control's rectangle: squares and circles take
// the shorter side and stand centred, as the form designer draws them.
class ShapeWidget : public QWidget {
public:
    TShape::TShapeType shape = TShape::stRectangle;
    TColor brush = clWhite;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(Qt::black, 1));
        painter.setBrush(ToQColor(brush));
        QRectF r(0.5, 0.5, width() - 1.0, height() - 1.0);
        const bool square = shape == TShape::stSquare || shape == TShape::stRoundSquare || shape == TShape::stCircle;
        if (square) {
            const qreal side = std::min(r.width(), r.height());
            r = QRectF(r.x() + (r.width() - side) / 2, r.y() + (r.height() - side) / 2, side, side);
        }
        const qreal corner = std::min(r.width(), r.height()) / 4;
        switch (shape) {
        case TShape::stRectangle:
        case TShape::stSquare:
            painter.drawRect(r);
            break;
        case TShape::stRoundRect:
        case TShape::stRoundSquare:
            painter.drawRoundedRect(r, corner, corner);
            break;
        case TShape::stEllipse:
        case TShape::stCircle:
            painter.drawEllipse(r);
            break;
        }
    }
};

TShape::TShape(TComponent *owner) : TControl(owner), shape_(new ShapeWidget) { SetWidget(shape_); }

void TShape::SetShape(TShapeType shape)
{
    shape_->shape = shape;
    shape_->update();
}

TShape::TShapeType TShape::Shape() const { return shape_->shape; }
TColor TShape::BrushColor() const { return shape_->brush; }

void TShape::SetBrushColor(TColor color)
{
    if (color == shape_->brush)
        return;
    shape_->brush = color;
    shape_->update();
}
