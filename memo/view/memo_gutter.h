// The times gutter of the text view: at the left of each paragraph (a line,
// or a cut piece of a long line) the arrival time of its first byte, local
// time "HH:MM:SS.mmm".  The gutter is drawn, not text: it is never selected
// nor copied, and the text wraps in the width left beside it.
#pragma once

#include <QFontMetrics>
#include <QPainter>
#include <QString>

#include "memo/document/arrival_clock.h"

namespace memogutter {

// The gutter's width for the view's font, the gap to the text included.
int Width(const QFontMetrics &metrics);

QString TimeText(history::Millis time);

// Draws a paragraph's time with its first row's baseline at baseline.
void DrawTime(QPainter &painter, qreal left, qreal baseline, const QString &time);

} // namespace memogutter
