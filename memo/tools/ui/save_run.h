// "Save As…" once the file is chosen: the save runs on its own thread from a
// slice while the window keeps answering; a save that takes longer than a
// moment shows its progress with a cancel button, and a failure is told in a
// box that names the file and the system's reason.  A failed or cancelled save
// leaves nothing under the chosen name (HistorySave writes a temporary file
// and renames it).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <QObject>
#include <QPointer>
#include <QProgressDialog>
#include <QTimer>

#include "memo/tools/core/history_save.h"

class QWidget;

class HistorySaveRun : public QObject {
public:
    // The progress shows once a save has run this long.
    static constexpr int kProgressDelayMs = 300;
    static constexpr int kPollIntervalMs = 20;

    // Starts at once; parent is the window the progress and the box belong to.
    HistorySaveRun(history::HistorySave::Request request, QWidget *parent);
    ~HistorySaveRun() override; // cancels and joins a save still running

    bool Done() const { return !save_; }
    // Told once the save ended and its box (if any) was closed.
    std::function<void(const history::HistorySave::Result &)> OnDone;

    // The progress dialog, shown or not yet; for tests.
    QProgressDialog *Progress() const { return progress_; }

private:
    void Poll();

    std::string path_;
    std::unique_ptr<history::HistorySave> save_;
    // A child of the window, which may go first when the program ends.
    QPointer<QProgressDialog> progress_;
    QTimer poll_;
    QTimer showProgress_;
};
