#include "bench/flood/held_memo_probes.h"

#include <algorithm>

#include <QClipboard>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QWidget>

#include "bench/flood/resident_memory.h"
#include "bench/flood/stream_hash.h"
#include "memo/view/memo.h"

namespace {

void SendKey(QWidget *widget, int key, Qt::KeyboardModifiers modifiers)
{
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    QCoreApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers);
    QCoreApplication::sendEvent(widget, &release);
}

double Ms(const QElapsedTimer &clock) { return double(clock.nsecsElapsed()) / 1e6; }

} // namespace

JumpFigures MeasureJumps(TMemo &memo, int rounds)
{
    JumpFigures f;
    QWidget *widget = memo.Widget();
    f.shown = widget->isVisible();
    f.rounds = rounds;
    QCoreApplication::processEvents(); // nothing of the flood left waiting
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer clock;
        clock.start();
        SendKey(widget, Qt::Key_Home, Qt::ControlModifier);
        widget->repaint();
        const double home = Ms(clock);
        if (round == 0)
            f.caretAfterHome = memo.SelStart();
        QCoreApplication::processEvents();

        clock.start();
        SendKey(widget, Qt::Key_End, Qt::ControlModifier);
        widget->repaint();
        const double end = Ms(clock);
        if (round == 0)
            f.caretAfterEnd = memo.SelStart();
        QCoreApplication::processEvents();

        if (round == 0)
            f.firstHomeMs = home, f.firstEndMs = end;
        f.worstHomeMs = std::max(f.worstHomeMs, home);
        f.worstEndMs = std::max(f.worstEndMs, end);
    }
    return f;
}

ClipboardFigures MeasureClipboard(TMemo &memo)
{
    ClipboardFigures f;
    QWidget *widget = memo.Widget();
    QClipboard *clipboard = QGuiApplication::clipboard();
    {
        PeakMemoryPhase phase;
        f.startKiB = phase.StartKiB();
        QElapsedTimer clock;
        clock.start();
        SendKey(widget, Qt::Key_A, Qt::ControlModifier);
        f.selectAllMs = Ms(clock);
        clock.start();
        SendKey(widget, Qt::Key_C, Qt::ControlModifier);
        f.copyMs = Ms(clock);

        if (const QMimeData *data = clipboard->mimeData(); data && data->hasText()) {
            clock.start();
            const QString text = data->text();
            f.pasteTextMs = Ms(clock);
            f.pastedChars = text.size();
        }
        if (const QMimeData *data = clipboard->mimeData(); data && data->hasText()) {
            clock.start();
            const QByteArray plain = data->data(QStringLiteral("text/plain"));
            f.pastePlainMs = Ms(clock);
            f.pastedBytes = plain.size();
        }
        f.peakKiB = phase.PeakKiB();
    }
    clipboard->clear();
    QCoreApplication::processEvents();
    return f;
}

TextFigures MeasureText(TMemo &memo)
{
    TextFigures f;
    QElapsedTimer clock;
    clock.start();
    const AnsiString text = memo.Text();
    f.ms = Ms(clock);
    f.bytes = text.size();
    f.hash = StreamHash::Of(text.data(), text.size());
    return f;
}
