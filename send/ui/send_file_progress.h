// The box that shows a file send's progress, with the button that cancels it.
// It stays up while the send waits for its turn and while it goes, and
// closes when the send has ended.
#pragma once

#include <cstdint>
#include <functional>

#include <QElapsedTimer>
#include <QProgressDialog>
#include <QString>

class SendFileProgress : public QProgressDialog {
public:
    // The object name tests and scripts find it by.
    static constexpr const char *kObjectName = "sendFileProgress";

    SendFileProgress(QWidget *parent, const QString &fileName, uint64_t total, std::function<void()> cancel);
    // Bytes sent so far; shown at most a few times a second.
    void Update(uint64_t sent);
    // The send has ended: the box goes.
    void Finish();

    uint64_t Sent() const { return sent_; }

private:
    void Show(uint64_t sent);

    QString fileName_;
    uint64_t total_;
    uint64_t sent_ = 0;
    QElapsedTimer sinceShown_;
};
