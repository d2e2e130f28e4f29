// TShape: a painted figure, here the panels' lamps.
#pragma once

#include "compat/vcl/controls.h"
#include "compat/vcl/graphics.h"

class ShapeWidget;

class TShape : public TControl {
public:
    enum TShapeType { stRectangle, stSquare, stRoundRect, stRoundSquare, stEllipse, stCircle };

    explicit TShape(TComponent *owner);

    void SetShape(TShapeType shape);
    TShapeType Shape() const;
    // The fill colour (Brush.Color); the outline is the default black pen.
    TColor BrushColor() const;
    void SetBrushColor(TColor color);

private:
    ShapeWidget *shape_;
};
