// The dialog that sets a panel's pacing: the pause after each byte and after
// each line break, in milliseconds.
#pragma once

#include <QDialog>

#include "send/core/send_pacing.h"

class QSpinBox;

class PacingDialog : public QDialog {
public:
    static constexpr const char *kObjectName = "pacingDialog";

    PacingDialog(QWidget *parent, const Pacing &pacing);
    Pacing Value() const;
    QSpinBox *ByteDelay() const { return byteDelay_; }
    QSpinBox *LineDelay() const { return lineDelay_; }

private:
    QSpinBox *byteDelay_;
    QSpinBox *lineDelay_;
};
