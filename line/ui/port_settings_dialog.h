// The port settings dialog of the serial panel ("端口设置"): data bits,
// parity, stop bits, flow control and the DTR and RTS lines, and, while the
// port is open, the input lines CTS, DSR, RI and DCD as the panel reads them.
// OK hands the chosen settings to Apply; the dialog closes once Apply
// returns true and stays open (with the operator's choices) otherwise.
#pragma once

#include <functional>
#include <optional>

#include <QDialog>

#include "line/core/line_settings.h"

class QCheckBox;
class QComboBox;
class QLabel;

class PortSettingsDialog : public QDialog {
public:
    PortSettingsDialog(const LineSettings &current, QWidget *parent);

    std::function<bool(const LineSettings &)> Apply;

    // The settings the controls show now.
    LineSettings Chosen() const;
    // The input lines' state (MS_CTS_ON ...); none: "—" for every line, the
    // port is closed or the device cannot tell.
    void ShowInputLines(std::optional<unsigned long> modemStatus);

    // The controls, by the names tests find them with.
    QComboBox *DataBits() const { return dataBits_; }
    QComboBox *Parity() const { return parity_; }
    QComboBox *StopBits() const { return stopBits_; }
    QComboBox *Flow() const { return flow_; }
    QCheckBox *Dtr() const { return dtr_; }
    QCheckBox *Rts() const { return rts_; }
    // CTS, DSR, RI, DCD.
    QLabel *InputLine(int index) const { return inputLines_[index]; }

private:
    void OfferLinesTheFlowLeaves();
    void Confirm();

    QComboBox *dataBits_;
    QComboBox *parity_;
    QComboBox *stopBits_;
    QComboBox *flow_;
    QCheckBox *dtr_;
    QCheckBox *rts_;
    QLabel *inputLines_[4];
};
