// What the serial port tools need of the serial panel, which the window gives
// them: the port, the boxes that carry the tools' menu, the history that gets
// the marks, and the panel's state, which the tools read and ask to change
// but never write themselves.
#pragma once

#include <string>
#include <vector>

class QWidget;
class TComm;
class TMemo;
class TWinControl;

class SerialPortPanel {
public:
    virtual ~SerialPortPanel() = default;

    virtual TComm &Port() = 0;
    // The controls whose right-click shows the tools' menu.
    virtual std::vector<TWinControl *> MenuHosts() = 0;
    virtual TMemo &History() = 0;
    virtual QWidget *DialogParent() = 0;
    // The port name picked in the panel, as its box shows it.
    virtual std::string PickedPortName() const = 0;

    // The panel shows the port as open (its button closes it).
    virtual bool ShowsOpen() const = 0;
    // The device went away while the panel still shows the port open: the
    // button still closes, the lamp shows that nothing is open.
    virtual void ShowDeviceAway() = 0;
    // The device came back and the port is open again.
    virtual void ShowDeviceBack() = 0;
};
