#include "memo/view/glyph_warmup.h"

#include <set>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QTimer>

#include "memo/view/memo_display.h"

namespace glyphwarmup {
namespace {

// Work per turn of the event loop: well inside a frame, so that ticks and
// paints keep their pace while it runs.
constexpr qint64 kSliceNs = 2'000'000;
// Characters per drawText: short runs keep one run's cost small.
constexpr qsizetype kRun = 8;
// The pen's offsets inside a pixel that glyphs are rendered for.
constexpr qreal kSubPixelOffsets[] = {0, 0.25, 0.5, 0.75};
constexpr int kPasses = int(std::size(kSubPixelOffsets));

// The fonts started, by key.
std::set<QString> &Started()
{
    static std::set<QString> started;
    return started;
}

int running = 0;

const QString &Characters()
{
    static const QString characters = memodisplay::NonAsciiShownCharacters();
    return characters;
}

// Draws every character at each offset, then deletes itself; a child of the
// application until then.
class Warmer : public QObject {
public:
    explicit Warmer(const QFont &font)
        : QObject(QCoreApplication::instance()), font_(font),
          scratch_(2 * kRun * QFontMetrics(font).height(), 2 * QFontMetrics(font).height(),
                   QImage::Format_ARGB32_Premultiplied)
    {
        ++running;
        timer_.setInterval(0);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] { Slice(); });
        timer_.start();
    }
    ~Warmer() override { --running; }

private:
    void Slice()
    {
        const QString &characters = Characters();
        QElapsedTimer clock;
        clock.start();
        QPainter painter(&scratch_);
        painter.setFont(font_);
        const qreal baseline = QFontMetrics(font_).ascent();
        while (pass_ < kPasses && clock.nsecsElapsed() < kSliceNs) {
            painter.drawText(QPointF(kSubPixelOffsets[pass_], baseline), characters.mid(next_, kRun));
            next_ += kRun;
            if (next_ >= characters.size()) {
                next_ = 0;
                ++pass_;
            }
        }
        painter.end();
        if (pass_ < kPasses)
            return;
        timer_.stop();
        deleteLater();
    }

    QFont font_;
    QImage scratch_; // wide and tall enough that no glyph falls outside
    QTimer timer_;
    int pass_ = 0;
    qsizetype next_ = 0;
};

} // namespace

void Start(const QFont &font)
{
    if (!QCoreApplication::instance() || !Started().insert(font.key()).second)
        return;
    new Warmer(font);
}

bool Busy() { return running > 0; }

} // namespace glyphwarmup
