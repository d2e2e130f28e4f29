// How both memo views draw a mark of the history (history/marks.h): a band
// of its own between rows, with the mark's time and label and a rule across,
// and a small tick under the row where the mark stands inside it.  The band
// is no text: it cannot be selected and is never copied.
#pragma once

#include <QFontMetrics>
#include <QPainter>
#include <QPalette>
#include <QRectF>

#include "memo/document/marks.h"

namespace memomarks {

// The height of one mark's band in a view of this font.
int BandHeight(const QFontMetrics &metrics);

// "HH:MM:SS.mmm <label>", as the band shows it.
QString BandText(const history::Mark &mark);

// Draws the band in rect (its left edge is where the time starts); tickX,
// when not negative, is where the mark stands on the row above the band.
void DrawBand(QPainter &painter, const QRectF &rect, const history::Mark &mark, qreal tickX);

} // namespace memomarks
