#include "memo/view/memo_gutter.h"

#include <string>

#include <QPalette>

namespace memogutter {
namespace {

// Gray, so that the times read as notes beside the received text.
const QColor kTimeColor(0x70, 0x70, 0x70);

} // namespace

int Width(const QFontMetrics &metrics)
{
    return metrics.horizontalAdvance(QStringLiteral("00:00:00.000")) + metrics.averageCharWidth();
}

QString TimeText(history::Millis time)
{
    std::string text;
    history::AppendClockText(time, text);
    return QString::fromLatin1(text.data(), qsizetype(text.size()));
}

void DrawTime(QPainter &painter, qreal left, qreal baseline, const QString &time)
{
    const QPen pen = painter.pen();
    painter.setPen(kTimeColor);
    painter.drawText(QPointF(left, baseline), time);
    painter.setPen(pen);
}

} // namespace memogutter
