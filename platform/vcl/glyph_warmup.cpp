#include "platform/vcl/glyph_warmup.h"

#include <set>
#include <utility>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QTimer>

#include "platform/vcl/memo_display.h"

namespace glyphwarmup {
namespace {

// Work per turn of the event loop: well inside a frame, so that ticks and
// paints keep their pace while it runs.
constexpr qint64 kSliceNs = 2'000'000;
// Characters per drawText: short runs keep one run's cost small.
constexpr qsizetype kRun = 8;
// The pen's offsets inside a pixel that glyphs are rendered for.
constexpr qreal kSubPixelOffsets[] = {0, 0.25, 0.5, 0.75};

// The fonts started, as "kind:font key".
std::set<QString> &Started()
{
    static std::set<QString> started;
    return started;
}

std::set<QString> &FinishedFonts()
{
    static std::set<QString> finished;
    return finished;
}

const QString &AllCharacters()
{
    static const QString characters = memodisplay::NonAsciiShownCharacters();
    return characters;
}

// One character of each block of 256 code points: enough to load every
// fallback font the others need.
const QString &OneCharacterPerBlock()
{
    static const QString characters = [] {
        QString out;
        int block = -1;
        for (const QChar c : AllCharacters())
            if (c.unicode() >> 8 != block) {
                block = c.unicode() >> 8;
                out += c;
            }
        return out;
    }();
    return characters;
}

// Draws characters in font at each of the first passes offsets, then
// deletes itself; a child of the application until then.
class Warmer : public QObject {
public:
    Warmer(const QFont &font, const QString &characters, int passes, QString finishedKey)
        : QObject(QCoreApplication::instance()), font_(font), characters_(characters), passes_(passes),
          finishedKey_(std::move(finishedKey)),
          scratch_(2 * kRun * QFontMetrics(font).height(), 2 * QFontMetrics(font).height(),
                   QImage::Format_ARGB32_Premultiplied)
    {
        timer_.setInterval(0);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] { Slice(); });
        timer_.start();
    }

private:
    void Slice()
    {
        QElapsedTimer clock;
        clock.start();
        QPainter painter(&scratch_);
        painter.setFont(font_);
        const qreal baseline = QFontMetrics(font_).ascent();
        while (pass_ < passes_ && clock.nsecsElapsed() < kSliceNs) {
            painter.drawText(QPointF(kSubPixelOffsets[pass_], baseline), characters_.mid(next_, kRun));
            next_ += kRun;
            if (next_ >= characters_.size()) {
                next_ = 0;
                ++pass_;
            }
        }
        painter.end();
        if (pass_ < passes_)
            return;
        timer_.stop();
        if (!finishedKey_.isEmpty())
            FinishedFonts().insert(finishedKey_);
        deleteLater();
    }

    QFont font_;
    const QString &characters_;
    const int passes_;
    const QString finishedKey_;
    QImage scratch_; // wide and tall enough that no glyph falls outside
    QTimer timer_;
    int pass_ = 0;
    qsizetype next_ = 0;
};

} // namespace

void Prepare(const QFont &font)
{
    if (!QCoreApplication::instance() || !Started().insert("prepare:" + font.key()).second)
        return;
    new Warmer(font, OneCharacterPerBlock(), 1, QString());
}

void Start(const QFont &font)
{
    if (!QCoreApplication::instance() || !Started().insert("all:" + font.key()).second)
        return;
    new Warmer(font, AllCharacters(), int(std::size(kSubPixelOffsets)), font.key());
}

bool Finished(const QFont &font) { return FinishedFonts().count(font.key()) != 0; }

} // namespace glyphwarmup
