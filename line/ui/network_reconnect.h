// The network panel's opt-in reconnect ("断线后自动重新连接", in the
// right-click menu of the host and port fields and of the start button): in
// client mode, after the server closes the connection or an attempt fails,
// the client connects again after 1, 2, 4 ... up to 30 s.  Meanwhile the
// status bar counts down, the lamp is silver and the button reads "断开":
// pressing it stops the reconnecting.  A lost connection and its return
// leave marks in Memo3's history.
//
// The panel's handlers call in: Button4Click before it acts (OperatorPress),
// ComboBox2Change and FormClose (Stop), and the client's connect,
// disconnect and error handlers after theirs.
#pragma once

#include <memory>

#include <QTimer>

#include "compat/rtl/classes.h"
#include "line/core/reconnect_schedule.h"
#include "line/ui/reconnect_panel.h"

class QMenu;
class QWidget;
enum TErrorEvent : int;

class NetworkReconnect : public TComponent {
public:
    // Puts the menu on the panel's fields and button.
    NetworkReconnect(TComponent *owner, ReconnectPanel &panel);

    bool On() const { return on_; }
    void SetOn(bool on);

    // Button4 was pressed; true when the press stopped the reconnecting and
    // the handler has nothing more to do.
    bool OperatorPress();
    // The mode changes or the window closes: no reconnecting, and the
    // disconnect that follows is the window's own.
    void Stop();
    void Connected();
    void Disconnected();
    void Failed(TErrorEvent kind);

    // Waiting for an attempt, or an attempt under way.
    bool Active() const { return schedule_.Active(); }
    const ReconnectSchedule &Schedule() const { return schedule_; }
    // The right-click menu: standard (a field's own menu, taken over) with
    // the reconnect switch added, or the switch alone.
    QMenu *MakeMenu(QWidget *parent, QMenu *standard = nullptr);

private:
    bool ClientMode() const;
    // Nothing waits or runs any more; the panel reads as disconnected.
    void StopReconnecting();
    void Fail(bool lost);
    void Tick();
    void ShowCountdown();

    ReconnectPanel &panel_;
    ReconnectSchedule schedule_;
    // Also the context of every connection made here, so that none outlives this.
    std::unique_ptr<QTimer> tick_;
    bool on_ = false;
    bool connected_ = false;        // the client has a connection
    bool lostMarked_ = false;       // a "connection lost" mark waits for its return
    bool expectDisconnect_ = false; // the operator or the window ends the connection
    bool abandon_ = false;          // stopped while an attempt was under way
    bool lastWasLoss_ = false;      // the wait follows a loss, not a failed attempt
};
