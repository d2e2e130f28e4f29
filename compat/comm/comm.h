// TComm: the serial port component.  It opens one port by name for
// overlapped I/O, applies its settings, and while the port is open runs one
// reader and one writer thread, whose notices reach its events on the main
// thread through the hidden window NotifyWindow.
//
// Settings are properties: a getter named as the property and a setter
// Set<Property>.  A setter given the value the property holds does nothing;
// otherwise it stores the value and, while the port is open, applies the line
// settings or the time-outs again at once (between BeginUpdate and EndUpdate:
// once, at the end).  CommName is only stored.
#pragma once

#include <cstdint>

#include "compat/rtl/classes.h"
#include "compat/rtl/sysutils.h"
#include "compat/win32/win32.h"

class TThread;
class TReadThread;
class TWriteThread;

// Enumerations are held as one byte, by ordinal.  Those whose values are bare
// digits or common words are scoped (TByteSize::_8, TParity::None).
enum TDtrControl : uint8_t { DtrEnable, DtrDisable, DtrHandshake };
enum TRtsControl : uint8_t { RtsEnable, RtsDisable, RtsHandshake, RtsTransmissionAvailable };
enum class TByteSize : uint8_t { _5, _6, _7, _8 };
enum class TParity : uint8_t { None, Odd, Even, Mark, Space };
enum class TStopBits : uint8_t { _1, _1_5, _2 };

using TReceiveDataEvent = TEvent<TObject *, void *, uint16_t>; // Sender, Buffer, BufferLength
using TReceiveErrorEvent = TEvent<TObject *, uint32_t>;        // Sender, EventMask
using TModemStateChangeEvent = TEvent<TObject *, uint32_t>;    // Sender, ModemEvent
using TSendDataEmptyEvent = TEvent<TObject *>;                 // Sender

// Raised by OpenPort only, with one of its fixed messages.  Where a call of
// the port failed it also keeps that call's last error with its text, and the
// system's cause (errno and its text, the device path; for a device another
// process holds, that process) as the exception's Cause().
class ECommsError : public Exception {
public:
    using Exception::Exception;
    ECommsError(AnsiString message, DWORD lastError, const SystemErrorInfo &system);
    // ERROR_SUCCESS when no call of the port failed ("already opened").
    DWORD LastError() const { return lastError_; }
    AnsiString LastErrorText() const { return Win32ErrorText(lastError_); }
    // The process holding the device, 0 when not known; and its command name.
    long HolderPid() const { return holderPid_; }
    const AnsiString &HolderName() const { return holderName_; }

private:
    DWORD lastError_ = ERROR_SUCCESS;
    long holderPid_ = 0;
    AnsiString holderName_;
};

class TComm : public TComponent {
public:
    explicit TComm(TComponent *AOwner);
    // Closes the port first when it is open.
    ~TComm() override;

    void OpenPort();
    void ClosePort();
    // Copies the bytes and queues them for the writer; false when nothing was queued.
    bool SendData(const void *Buffer, uint16_t BufferLength);

    // Several settings changed as one: until the matching EndUpdate the
    // setters only store, so that a combination the port takes is never
    // refused on the way there (8 data bits to 5 with 1.5 stop bits, say).
    void BeginUpdate();
    // Ends the update begun last; the outermost one applies the line settings
    // and the time-outs that changed meanwhile, once, while the port is open.
    // Returns the Win32 code of the port's refusal, as LineSettingsError does,
    // ERROR_SUCCESS when it took them or nothing was applied.
    DWORD EndUpdate();
    // The port's answer to the last application of the line settings (or the
    // time-outs): ERROR_SUCCESS when taken, else the Win32 code of the refusal,
    // whose system's reason (errno, its text, the device) RefusalCause gives.
    // A refused value stays stored, as the setters always did; a caller that
    // wants the port's settings kept sets the previous value back.
    DWORD LineSettingsError() const { return FLineSettingsError; }
    const ErrorCause &RefusalCause() const { return FRefusalCause; }

    // The modem input lines as GetCommModemStatus gives them (MS_CTS_ON,
    // MS_DSR_ON, MS_RING_ON, MS_RLSD_ON); false while closed and for a device
    // that cannot tell (a pseudo-terminal has no modem lines).
    bool GetModemStatus(DWORD &Status) const;
    // Inside OnRequestHangup: the Win32 code of the call whose failure stopped
    // the thread (ERROR_DEVICE_NOT_CONNECTED: the device went away);
    // ERROR_SUCCESS when the thread stopped without a port call failing.
    DWORD HangupError() const { return FHangupError; }
    // Write requests SendData has queued since the port opened, and how many
    // of them the writer had written at its last idle notice: a sender whose
    // last request is among the written knows that its bytes have left.
    uint64_t WriteRequestsQueued() const { return FWriteRequestsQueued; }
    uint64_t WriteRequestsWritten() const { return FWriteRequestsWritten; }
    // Inside OnReceiveData: when the bytes of Buffer were taken from the
    // device, in pieces in order (their counts add up to BufferLength); none
    // when the driver could not tell.  Valid while the handler runs.
    const ReadArrival *ReceivedArrivals(DWORD &Count) const
    {
        Count = FReceivedArrivalCount;
        return FReceivedArrivals;
    }

    // ---- Published properties ----
    HANDLE ComHandle() const { return FComHandle; }
    const AnsiString &CommName() const { return FCommName; }
    void SetCommName(const AnsiString &Value) { FCommName = Value; }

    DWORD BaudRate() const { return FBaudRate; }
    void SetBaudRate(DWORD Value);
    bool ParityCheck() const { return FParityCheck; }
    void SetParityCheck(bool Value);
    bool Outx_CtsFlow() const { return FOutx_CtsFlow; }
    void SetOutx_CtsFlow(bool Value);
    bool Outx_DsrFlow() const { return FOutx_DsrFlow; }
    void SetOutx_DsrFlow(bool Value);
    TDtrControl DtrControl() const { return FDtrControl; }
    void SetDtrControl(TDtrControl Value);
    bool DsrSensitivity() const { return FDsrSensitivity; }
    void SetDsrSensitivity(bool Value);
    bool TxContinueOnXoff() const { return FTxContinueOnXoff; }
    void SetTxContinueOnXoff(bool Value);
    bool Outx_XonXoffFlow() const { return FOutx_XonXoffFlow; }
    void SetOutx_XonXoffFlow(bool Value);
    bool Inx_XonXoffFlow() const { return FInx_XonXoffFlow; }
    void SetInx_XonXoffFlow(bool Value);
    bool ReplaceWhenParityError() const { return FReplaceWhenParityError; }
    void SetReplaceWhenParityError(bool Value);
    bool IgnoreNullChar() const { return FIgnoreNullChar; }
    void SetIgnoreNullChar(bool Value);
    TRtsControl RtsControl() const { return FRtsControl; }
    void SetRtsControl(TRtsControl Value);
    WORD XonLimit() const { return FXonLimit; }
    void SetXonLimit(WORD Value);
    WORD XoffLimit() const { return FXoffLimit; }
    void SetXoffLimit(WORD Value);
    TByteSize ByteSize() const { return FByteSize; }
    void SetByteSize(TByteSize Value);
    TParity Parity() const { return FParity; }
    void SetParity(TParity Value); // reaches an open port at once, like the other line settings
    TStopBits StopBits() const { return FStopBits; }
    void SetStopBits(TStopBits Value);
    char XonChar() const { return FXonChar; }
    void SetXonChar(char Value);
    char XoffChar() const { return FXoffChar; }
    void SetXoffChar(char Value);
    char ReplacedChar() const { return FReplacedChar; }
    void SetReplacedChar(char Value);
    DWORD ReadIntervalTimeout() const { return FReadIntervalTimeout; }
    void SetReadIntervalTimeout(DWORD Value);
    DWORD ReadTotalTimeoutMultiplier() const { return FReadTotalTimeoutMultiplier; }
    void SetReadTotalTimeoutMultiplier(DWORD Value);
    DWORD ReadTotalTimeoutConstant() const { return FReadTotalTimeoutConstant; }
    void SetReadTotalTimeoutConstant(DWORD Value);
    DWORD WriteTotalTimeoutMultiplier() const { return FWriteTotalTimeoutMultiplier; }
    void SetWriteTotalTimeoutMultiplier(DWORD Value);
    DWORD WriteTotalTimeoutConstant() const { return FWriteTotalTimeoutConstant; }
    void SetWriteTotalTimeoutConstant(DWORD Value);

    // ---- Published events; each fires only when assigned, Sender = this ----
    TReceiveDataEvent OnReceiveData;
    TReceiveErrorEvent OnReceiveError;
    TModemStateChangeEvent OnModemStateChange;
    TNotifyEvent OnRequestHangup;
    TSendDataEmptyEvent OnSendDataEmpty;

protected:
    // The window procedure of NotifyWindow: each notification fires its
    // event; WM_PORT_DATA's buffer is freed afterwards, handler or not.
    void NotifyWndProc(TMessage &Message);
    // The whole DCB rebuilt from the properties and applied to ComHandle.
    void ApplyLineSettings();
    // The five time-outs applied to ComHandle.
    void ApplyTimeouts();
    // Raises ECommsError message with the last error of the call that failed.
    [[noreturn]] void RaiseCommsError(const char *message);
    // One line on standard error for a setting the device refused; the port
    // stays as it is.  Keeps the refusal for LineSettingsError.
    void ReportRefusedSetting(const char *call);
    void StopReader();
    void StopWriter();

    TReadThread *Reader = nullptr;
    TWriteThread *Writer = nullptr;
    HANDLE FComHandle = nullptr;
    HANDLE FCloseEvent = nullptr;
    HWND FNotifyWindow = nullptr;

private:
    // Waits for a started thread (bounded), then releases it.
    static void StopThread(TThread *thread);
    // Closes CloseEvent, then the port handle; the component is Closed.
    void ReleaseHandles();

    // Stores Value; re-applies the line settings (or the time-outs) while open.
    template <typename T>
    void SetLineSetting(T &field, T Value);
    template <typename T>
    void SetTimeout(T &field, T Value);
    // True while an update defers the applications, noting which is due.
    bool Deferred(bool lineSetting);

    int FUpdateCount = 0;
    bool FLineSettingsDue = false;
    bool FTimeoutsDue = false;
    DWORD FLineSettingsError = ERROR_SUCCESS;
    ErrorCause FRefusalCause;
    DWORD FHangupError = ERROR_SUCCESS;
    uint64_t FWriteRequestsQueued = 0, FWriteRequestsWritten = 0;
    const ReadArrival *FReceivedArrivals = nullptr;
    DWORD FReceivedArrivalCount = 0;

    AnsiString FCommName;
    DWORD FBaudRate;
    bool FParityCheck;
    bool FOutx_CtsFlow;
    bool FOutx_DsrFlow;
    TDtrControl FDtrControl;
    bool FDsrSensitivity;
    bool FTxContinueOnXoff;
    bool FOutx_XonXoffFlow;
    bool FInx_XonXoffFlow;
    bool FReplaceWhenParityError;
    bool FIgnoreNullChar;
    TRtsControl FRtsControl;
    WORD FXonLimit;
    WORD FXoffLimit;
    TByteSize FByteSize;
    TParity FParity;
    TStopBits FStopBits;
    char FXonChar;
    char FXoffChar;
    char FReplacedChar;
    DWORD FReadIntervalTimeout;
    DWORD FReadTotalTimeoutMultiplier;
    DWORD FReadTotalTimeoutConstant;
    DWORD FWriteTotalTimeoutMultiplier;
    DWORD FWriteTotalTimeoutConstant;
};
