#include "line/ui/network_reconnect.h"

#include <algorithm>
#include <string>

#include <QAction>
#include <QLineEdit>
#include <QMenu>

#include "compat/scktcomp/scktcomp.h"
#include "compat/vcl/codepage.h"
#include "compat/vcl/stdctrls.h"
#include "line/ui/line_options.h"
#include "memo/view/memo.h"

namespace {

AnsiString Text(const char *utf8) { return AnsiFromUtf8(utf8); }

const char *const kReconnectItem = "断线后自动重新连接";
const char *const kAfterLoss = "连接断开，";
const char *const kAfterFailure = "连接失败，";
const char *const kSecondsThenReconnect = " 秒后重新连接…";
const char *const kReconnecting = "正在重新连接…";
const char *const kStopped = "已停止重新连接。";
// The countdown changes once a second; looking more often keeps it on time.
constexpr std::chrono::milliseconds kTick{200};

ReconnectSchedule::TimePoint Now() { return ReconnectSchedule::Clock::now(); }

} // namespace

NetworkReconnect::NetworkReconnect(TComponent *owner, ReconnectPanel &panel) : TComponent(owner), panel_(panel)
{
    on_ = LoadReconnectNetwork();
    tick_ = std::make_unique<QTimer>();
    tick_->setInterval(kTick);
    QObject::connect(tick_.get(), &QTimer::timeout, tick_.get(), [this] { RunGuarded(this, [this] { Tick(); }); });

    for (TEdit *field : panel_.MenuFields()) {
        auto *edit = static_cast<QLineEdit *>(field->Widget());
        edit->setContextMenuPolicy(Qt::CustomContextMenu);
        QObject::connect(edit, &QWidget::customContextMenuRequested, tick_.get(), [this, edit](const QPoint &at) {
            QMenu *menu = MakeMenu(edit, edit->createStandardContextMenu());
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->popup(edit->mapToGlobal(at));
        });
    }
    QWidget *button = panel_.MenuButton().Widget();
    button->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(button, &QWidget::customContextMenuRequested, tick_.get(), [this, button](const QPoint &at) {
        QMenu *menu = MakeMenu(button);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(button->mapToGlobal(at));
    });
}

QMenu *NetworkReconnect::MakeMenu(QWidget *parent, QMenu *standard)
{
    QMenu *menu = standard ? standard : new QMenu(parent);
    if (standard)
        menu->addSeparator();
    QAction *reconnect = menu->addAction(AnsiToQString(Text(kReconnectItem)));
    reconnect->setCheckable(true);
    reconnect->setChecked(on_);
    QObject::connect(reconnect, &QAction::toggled, tick_.get(), [this](bool on) { SetOn(on); });
    return menu;
}

void NetworkReconnect::SetOn(bool on)
{
    on_ = on;
    SaveReconnectNetwork(on);
    if (!on && schedule_.Active())
        StopReconnecting();
}

void NetworkReconnect::StopReconnecting()
{
    abandon_ = schedule_.Connecting();
    schedule_.Stop();
    tick_->stop();
    lostMarked_ = false;
    panel_.ShowReconnectStopped(Text(kStopped));
}

bool NetworkReconnect::ClientMode() const { return panel_.ClientMode(); }

bool NetworkReconnect::OperatorPress()
{
    if (!ClientMode())
        return false;
    if (schedule_.Active()) {
        StopReconnecting();
        return true;
    }
    // "断开" ends the connection on purpose; "连接" starts a new one.
    expectDisconnect_ = !panel_.ShowsDisconnected();
    abandon_ = false;
    return false;
}

void NetworkReconnect::Stop()
{
    if (schedule_.Active()) {
        abandon_ = schedule_.Connecting();
        panel_.ShowStatus(Text(kStopped));
    }
    schedule_.Stop();
    tick_->stop();
    lostMarked_ = false;
    expectDisconnect_ = true;
}

void NetworkReconnect::Connected()
{
    connected_ = true;
    expectDisconnect_ = false;
    if (abandon_) {
        // The operator stopped while this attempt was under way: end it, once
        // the client's event is over.
        abandon_ = false;
        expectDisconnect_ = true;
        QTimer::singleShot(0, tick_.get(), [this] { panel_.Client().SetActive(false); });
        return;
    }
    if (schedule_.Active() && lostMarked_)
        panel_.History().AddMark(history::MarkKind::Reconnected);
    lostMarked_ = false;
    schedule_.Connected();
    tick_->stop();
}

void NetworkReconnect::Disconnected()
{
    const bool wasConnected = connected_;
    connected_ = false;
    if (expectDisconnect_) {
        expectDisconnect_ = false;
        return;
    }
    if (!on_ || !ClientMode())
        return;
    if (wasConnected && !lostMarked_) {
        panel_.History().AddMark(history::MarkKind::ConnectionLost);
        lostMarked_ = true;
    }
    Fail(wasConnected);
}

void NetworkReconnect::Failed(TErrorEvent kind)
{
    if (!on_ || !ClientMode())
        return;
    switch (kind) {
    case eeConnect:
    case eeLookup:
        if (abandon_) {
            abandon_ = false; // the attempt the operator stopped has ended
            return;
        }
        Fail(false);
        return;
    case eeDisconnect:
    case eeReceive:
    case eeSend:
        // The connection broke (reset): the client keeps it until the next
        // send; end it now, and its disconnect starts the reconnecting.
        if (connected_)
            QTimer::singleShot(0, tick_.get(), [this] { panel_.Client().SetActive(false); });
        return;
    default:
        return;
    }
}

void NetworkReconnect::Fail(bool lost)
{
    if (!schedule_.Waiting())
        lastWasLoss_ = lost;
    schedule_.Failed(Now());
    ShowCountdown();
    tick_->start();
}

void NetworkReconnect::ShowCountdown()
{
    const int seconds = std::max(1, schedule_.SecondsLeft(Now()));
    panel_.ShowReconnecting(Text(lastWasLoss_ ? kAfterLoss : kAfterFailure) + std::to_string(seconds) +
                            Text(kSecondsThenReconnect));
}

void NetworkReconnect::Tick()
{
    if (!schedule_.Waiting())
        return;
    if (!schedule_.Due(Now())) {
        ShowCountdown();
        return;
    }
    schedule_.Started();
    panel_.ShowReconnecting(Text(kReconnecting));
    // The host and port of the connection that was lost (or tried): the
    // fields may have been edited since.
    try {
        panel_.Client().SetActive(true);
    } catch (const Exception &) {
        Fail(false);
    }
}
