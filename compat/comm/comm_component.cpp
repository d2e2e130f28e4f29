// TComm's life: defaults, and the hidden window that lives from construction
// to destruction across any number of openings.
#include "compat/comm/comm.h"

#include "compat/comm/comm_notify.h"

TComm::TComm(TComponent *AOwner)
    : TComponent(AOwner), FCommName("COM2"), FBaudRate(9600), FParityCheck(false), FOutx_CtsFlow(true),
      FOutx_DsrFlow(true), FDtrControl(DtrEnable), FDsrSensitivity(false), FTxContinueOnXoff(true),
      FOutx_XonXoffFlow(false), FInx_XonXoffFlow(false), FReplaceWhenParityError(false), FIgnoreNullChar(false),
      FRtsControl(RtsEnable), FXonLimit(10), FXoffLimit(10), FByteSize(TByteSize::_8), FParity(TParity::None),
      FStopBits(TStopBits::_1), FXonChar(17), FXoffChar(19), FReplacedChar(0), FReadIntervalTimeout(10),
      FReadTotalTimeoutMultiplier(0), FReadTotalTimeoutConstant(0), FWriteTotalTimeoutMultiplier(0),
      FWriteTotalTimeoutConstant(0)
{
    if (!(ComponentState() & csDesigning))
        FNotifyWindow = AllocateHWnd([this](TMessage &Message) { NotifyWndProc(Message); });
}

TComm::~TComm()
{
    // The threads hold copies of the port handle, CloseEvent and the window:
    // they must have ended before any of these goes.
    ClosePort();
    if (!(ComponentState() & csDesigning)) {
        // Data notices still queued carry buffers that only their receiver
        // frees; the window's release would drop them unseen.
        MSG msg;
        while (PeekMessageA(&msg, FNotifyWindow, WM_PORT_DATA, WM_PORT_DATA, PM_REMOVE))
            LocalFree(reinterpret_cast<HLOCAL>(msg.lParam));
        DeallocateHWnd(FNotifyWindow);
    }
}
