#include "compat/vcl/comctrls.h"

#include <QLabel>

#include "compat/vcl/codepage.h"

void TStatusPanel::SetText(const AnsiString &text)
{
    text_ = text;
    if (label_)
        label_->setText(AnsiToQString(text));
}

void TStatusPanel::SetWidth(int width)
{
    width_ = width;
    bar_->LayOutPanels();
}

namespace {

// Lays the panels out again whenever the bar gets its size.
class StatusBarWidget : public QWidget {
public:
    std::function<void()> resized;

protected:
    void resizeEvent(QResizeEvent *) override
    {
        if (resized)
            resized();
    }
};

} // namespace

TStatusBar::TStatusBar(TComponent *owner) : TWinControl(owner)
{
    auto *bar = new StatusBarWidget;
    bar->setFocusPolicy(Qt::NoFocus);
    bar->resized = [this] { LayOutPanels(); };
    SetWidget(bar);
}

TStatusBar::~TStatusBar() = default;

TStatusPanel *TStatusBar::AddPanel()
{
    panels_.push_back(std::unique_ptr<TStatusPanel>(new TStatusPanel(this)));
    TStatusPanel *panel = panels_.back().get();
    auto *label = new QLabel(Widget());
    label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    label->setTextFormat(Qt::PlainText);
    label->setIndent(2);
    label->show();
    panel->label_ = label;
    LayOutPanels();
    return panel;
}

TStatusPanel *TStatusBar::Panels(int index) const
{
    if (index < 0 || index >= PanelCount())
        throw EListError("List index out of bounds (" + std::to_string(index) + ")");
    return panels_[size_t(index)].get();
}

void TStatusBar::LayOutPanels()
{
    // Panels sit side by side from the left edge, 2 pixels apart, one pixel
    // off the top edge; the bar's height gives theirs.
    int x = 0;
    for (const auto &panel : panels_) {
        if (panel->label_)
            panel->label_->setGeometry(x, 2, panel->width_ - 2, Widget()->height() - 2);
        x += panel->width_;
    }
}
