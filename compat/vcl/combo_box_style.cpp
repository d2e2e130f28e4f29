#include "compat/vcl/combo_box_style.h"

#include <QApplication>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOptionComboBox>

namespace {

// The drop-down button's width, its border included.
constexpr int kButtonWidth = 14;
// The frame around the text field, and one pixel more on its left.
constexpr int kFrame = 2;

class NarrowButtonComboStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;

    QRect subControlRect(ComplexControl control, const QStyleOptionComplex *option, SubControl sub,
                         const QWidget *widget) const override
    {
        if (control != CC_ComboBox || (sub != SC_ComboBoxArrow && sub != SC_ComboBoxEditField))
            return QProxyStyle::subControlRect(control, option, sub, widget);
        const QRect r = option->rect;
        const QRect button(r.right() - kButtonWidth + 1, r.top(), kButtonWidth, r.height());
        if (sub == SC_ComboBoxArrow)
            return visualRect(option->direction, r, button);
        const auto *combo = qstyleoption_cast<const QStyleOptionComboBox *>(option);
        const int frame = combo && !combo->frame ? 0 : kFrame;
        const QRect field(r.left() + frame + 1, r.top() + frame, button.left() - (r.left() + frame + 1),
                          r.height() - 2 * frame);
        return visualRect(option->direction, r, field);
    }
};

} // namespace

QStyle *ComboBoxStyle()
{
    static QPointer<QStyle> style;
    if (!style) {
        QStyle *base = QStyleFactory::create(QApplication::style()->name());
        style = new NarrowButtonComboStyle(base);
        style->setParent(qApp);
    }
    return style;
}
