// What the reconnect tool needs of the network panel, which the window gives
// it: the client, the controls that carry the tool's menu, the history that
// gets the marks, and the panel's state, which the tool reads and asks to
// change but never writes itself.
#pragma once

#include <vector>

#include "compat/rtl/sysutils.h"

class TButton;
class TClientSocket;
class TEdit;
class TMemo;

class ReconnectPanel {
public:
    virtual ~ReconnectPanel() = default;

    virtual TClientSocket &Client() = 0;
    // The fields (their own menu gets the tool's item) and the button (the
    // item alone) whose right-click shows the tool's menu.
    virtual std::vector<TEdit *> MenuFields() = 0;
    virtual TButton &MenuButton() = 0;
    virtual TMemo &History() = 0;

    virtual bool ClientMode() const = 0;
    // The panel shows the client as not connected (its button connects).
    virtual bool ShowsDisconnected() const = 0;
    // Waiting to connect again, or connecting again: the button stops it.
    virtual void ShowReconnecting(const AnsiString &status) = 0;
    // The reconnecting was stopped: the panel reads as disconnected.
    virtual void ShowReconnectStopped(const AnsiString &status) = 0;
    virtual void ShowStatus(const AnsiString &status) = 0;
};
