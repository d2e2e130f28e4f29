// TStatusBar: a bar of text panels of fixed widths, left to right.
#pragma once

#include <memory>
#include <vector>

#include <QPointer>

#include "compat/vcl/controls.h"

class QLabel;

class TStatusPanel {
public:
    AnsiString Text() const { return text_; }
    void SetText(const AnsiString &text);
    int Width() const { return width_; }
    void SetWidth(int width);

private:
    friend class TStatusBar;
    explicit TStatusPanel(class TStatusBar *bar) : bar_(bar) {}

    class TStatusBar *bar_;
    AnsiString text_;
    int width_ = 50;
    QPointer<QLabel> label_;
};

class TStatusBar : public TWinControl {
public:
    explicit TStatusBar(TComponent *owner);
    ~TStatusBar() override;

    TStatusPanel *AddPanel();
    int PanelCount() const { return int(panels_.size()); }
    // Raises EListError outside the list.
    TStatusPanel *Panels(int index) const;

private:
    friend class TStatusPanel;
    void LayOutPanels();

    std::vector<std::unique_ptr<TStatusPanel>> panels_;
};
