#include "memo/tools/ui/memo_window.h"

#include <QCloseEvent>
#include <QVBoxLayout>

#include "compat/vcl/settings.h"
#include "memo/tools/ui/receive_tools.h"
#include "memo/view/memo_view.h"

namespace {

// Where the window's size and place are kept.
const char *const kGroup = "receive";
const char *const kGeometryKey = "largeViewGeometry";

} // namespace

MemoWindow::MemoWindow(MemoView &memo, ReceiveTools &memoTools)
    : QWidget(memo.window(), Qt::Window), view_(new MemoView(memo.SharedDocument()))
{
    setAttribute(Qt::WA_DeleteOnClose);
    const std::string stem = memoTools.LogStem();
    setWindowTitle(QString::fromUtf8("接收区 — ") + QString::fromStdString(stem));
    view_->setParent(this);
    view_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    view_->setFont(memo.font());
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_);
    tools_ = new ReceiveTools(view_, memoTools);
    resize(900, 600);
    const QByteArray geometry = SettingsGroup(QLatin1String(kGroup)).value(QLatin1String(kGeometryKey)).toByteArray();
    if (!geometry.isEmpty())
        restoreGeometry(geometry);
}

MemoWindow::~MemoWindow() = default;

void MemoWindow::ShowAndRaise()
{
    show();
    raise();
    activateWindow();
    view_->JumpToEnd();
}

void MemoWindow::closeEvent(QCloseEvent *event)
{
    SettingsGroup(QLatin1String(kGroup)).setValue(QLatin1String(kGeometryKey), saveGeometry());
    QWidget::closeEvent(event);
}
