// The send tools' items in the send memo's right-click menu, after its
// standard ones, and their shortcuts while the memo has the focus; the
// dialogs they open.
#include "send/ui/send_tools.h"

#include <QAction>
#include <QActionGroup>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QMenu>

#include "compat/vcl/codepage.h"
#include "compat/vcl/stdctrls.h"
#include "memo/view/memo.h"
#include "memo/view/memo_view.h"
#include "send/ui/pacing_dialog.h"
#include "send/ui/send_settings.h"

namespace {

QString Caption(const char *utf8) { return AnsiToQString(AnsiFromUtf8(utf8)); }

// The menu's texts, in the order the items stand.
const char *const kLineBreakNames[] = {"CR LF（默认）", "LF", "CR"};        // LineBreak's order
const char *const kEndingNames[] = {"不追加（默认）", "CR", "LF", "CR LF"}; // SendEnding's order

} // namespace

void SendTools::CreateActions()
{
    actionOwner_ = std::make_unique<QObject>();
    QObject *owner = actionOwner_.get();
    QWidget *memoWidget = memo_->Widget();
    auto make = [&](const char *utf8, const QKeySequence &key, auto &&run) {
        auto *action = new QAction(Caption(utf8), owner);
        if (!key.isEmpty()) {
            action->setShortcut(key);
            action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
            memoWidget->addAction(action);
        }
        QObject::connect(action, &QAction::triggered, owner, [this, run] { Guarded(run); });
        return action;
    };

    sendAction_ = make("发送", QKeySequence(Qt::CTRL | Qt::Key_Return), [this] { sendButton_->Click(); });

    lineBreakMenu_ = std::make_unique<QMenu>(Caption("发送换行符"));
    auto *breaks = new QActionGroup(owner);
    for (int i = 0; i < 3; ++i) {
        QAction *a = make(kLineBreakNames[i], QKeySequence(), [this, i] {
            SendOptions o = options_;
            o.format.lineBreak = static_cast<LineBreak>(i);
            SetOptions(o);
        });
        a->setCheckable(true);
        breaks->addAction(a);
        lineBreakMenu_->addAction(a);
        lineBreakActions_.push_back(a);
    }
    endingMenu_ = std::make_unique<QMenu>(Caption("每次发送后追加"));
    auto *endings = new QActionGroup(owner);
    for (int i = 0; i < 4; ++i) {
        QAction *a = make(kEndingNames[i], QKeySequence(), [this, i] {
            SendOptions o = options_;
            o.format.ending = static_cast<SendEnding>(i);
            SetOptions(o);
        });
        a->setCheckable(true);
        endings->addAction(a);
        endingMenu_->addAction(a);
        endingActions_.push_back(a);
    }

    hexAction_ = make("按十六进制发送", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_H), [this] {
        SendOptions o = options_;
        o.format.hex = !o.format.hex;
        SetOptions(o);
    });
    hexAction_->setCheckable(true);
    fileAction_ = make("发送文件...", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F), [this] { ChooseAndSendFile(); });
    repeatAction_ = make("", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R), [this] { ToggleRepeat(); });
    repeatAction_->setCheckable(true);
    pacingAction_ = make("", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P), [this] { EditPacing(); });
    RefreshActions();

    if (auto *view = memo_->View())
        view->OnContextMenu = [this](QMenu &menu) { AddMenuItems(menu); };
}

void SendTools::RefreshActions()
{
    if (!hexAction_)
        return;
    const SendOptions &o = options_;
    for (std::size_t i = 0; i < lineBreakActions_.size(); ++i)
        lineBreakActions_[i]->setChecked(static_cast<int>(o.format.lineBreak) == static_cast<int>(i));
    for (std::size_t i = 0; i < endingActions_.size(); ++i)
        endingActions_[i]->setChecked(static_cast<int>(o.format.ending) == static_cast<int>(i));
    // Line breaks do not apply to hex text, whose breaks are ignored.
    lineBreakMenu_->setEnabled(!o.format.hex);
    hexAction_->setChecked(o.format.hex);
    repeatAction_->setChecked(Repeating());
    repeatAction_->setText(Caption("定时重复发送（每 ") + QString::number(o.repeatIntervalMs) + Caption(" 毫秒）..."));
    pacingAction_->setText(Caption("发送延时（每字节 ") + QString::number(o.pacing.byteDelayMs) +
                           Caption(" 毫秒，每行 ") + QString::number(o.pacing.lineDelayMs) + Caption(" 毫秒）..."));
}

void SendTools::AddMenuItems(QMenu &menu)
{
    RefreshActions();
    menu.addSeparator();
    menu.addAction(sendAction_);
    menu.addMenu(lineBreakMenu_.get());
    menu.addMenu(endingMenu_.get());
    menu.addAction(hexAction_);
    menu.addAction(pacingAction_);
    menu.addSeparator();
    menu.addAction(fileAction_);
    menu.addAction(repeatAction_);
}

void SendTools::ChooseAndSendFile()
{
    // Qt's own dialog, the same on every desktop (and drivable by scripts).
    QString folder = LoadSendFileFolder(SettingsGroup());
    const QString path = QFileDialog::getOpenFileName(Window(), Caption("发送文件"), folder, QString(), nullptr,
                                                      QFileDialog::DontUseNativeDialog);
    if (path.isEmpty())
        return;
    SaveSendFileFolder(SettingsGroup(), QFileInfo(path).absolutePath());
    SendFile(path);
}

void SendTools::ToggleRepeat()
{
    if (Repeating()) {
        StopRepeat();
        return;
    }
    bool ok = false;
    const int interval =
        QInputDialog::getInt(Window(), Caption("定时重复发送"), Caption("间隔（毫秒）："), options_.repeatIntervalMs,
                             kMinRepeatIntervalMs, kMaxRepeatIntervalMs, 100, &ok);
    RefreshActions(); // the item was checked by the click; the repeat decides
    if (ok)
        StartRepeat(interval);
}

void SendTools::EditPacing()
{
    PacingDialog dialog(Window(), options_.pacing);
    if (dialog.exec() != QDialog::Accepted)
        return;
    SendOptions o = options_;
    o.pacing = dialog.Value();
    SetOptions(o);
}
