#include "memo/view/memo_marks.h"

#include <string>

#include "memo/document/arrival_clock.h"
#include "memo/view/memo_texts.h"

namespace memomarks {
namespace {

// A colour apart from the text's and the selection's: the band is a note
// about the history, not received bytes.
const QColor kMarkColor(0xB0, 0x30, 0x20);

} // namespace

int BandHeight(const QFontMetrics &metrics) { return metrics.lineSpacing() + 2; }

QString BandText(const history::Mark &mark)
{
    std::string time;
    history::AppendClockText(mark.time, time);
    return QString::fromLatin1(time.data(), qsizetype(time.size())) + u' ' + memotexts::MarkLabel(mark.kind);
}

void DrawBand(QPainter &painter, const QRectF &rect, const history::Mark &mark, qreal tickX)
{
    painter.save();
    painter.setPen(kMarkColor);
    const QString text = BandText(mark);
    const QFontMetricsF metrics(painter.font());
    const qreal textWidth = metrics.horizontalAdvance(text);
    painter.drawText(QPointF(rect.left(), rect.top() + 1 + metrics.ascent()), text);
    const qreal middle = rect.top() + rect.height() / 2;
    const qreal ruleStart = rect.left() + textWidth + metrics.averageCharWidth();
    if (ruleStart < rect.right())
        painter.drawLine(QPointF(ruleStart, middle), QPointF(rect.right(), middle));
    if (tickX >= 0)
        painter.drawLine(QPointF(tickX, rect.top()), QPointF(tickX, rect.top() + 3));
    painter.restore();
}

} // namespace memomarks
