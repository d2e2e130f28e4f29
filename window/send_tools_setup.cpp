// Each panel's send tools and the line its sends go out on: the serial port
// (Comm1's writer thread), or the network panel's connection as the send
// button always picked it (the server's oldest client).
#include "window/form1.h"
#include "window/panel_states.h"

#include "compat/comm/comm.h"
#include "compat/scktcomp/scktcomp.h"
#include "compat/vcl/stdctrls.h"
#include "send/core/serial_send_line.h"
#include "send/ui/network_send_line.h"
#include "send/ui/send_tools.h"

void TForm1::CreateSendTools()
{
    // One line for every send of the serial panel: it keeps count of what
    // waits in the writer's queue.
    std::shared_ptr<SerialSendLine> serialLine;
    SerialSend = new SendTools(this, SendTools::Panel::Serial, Memo2, Button2,
                               [this, serialLine](std::function<void()> onDrained) mutable {
                                   if (!serialLine)
                                       serialLine = std::make_shared<SerialSendLine>(*Comm1, std::move(onDrained));
                                   return std::shared_ptr<SendLine>(serialLine);
                               });
    NetworkSend = new SendTools(this, SendTools::Panel::Network, Memo4, Button3,
                                [this](std::function<void()> onDrained) -> std::shared_ptr<SendLine> {
                                    switch (networkState_->Mode()) {
                                    case NetworkMode::Client:
                                        return NetworkSendLine::ToClient(ClientSocket1, std::move(onDrained));
                                    case NetworkMode::Server:
                                        // With no client, "List index out of bounds (0)", as always.
                                        return NetworkSendLine::ToConnection(ServerSocket1,
                                                                             ServerSocket1->Socket()->Connections(0),
                                                                             std::move(onDrained));
                                    }
                                    return nullptr;
                                });
}
