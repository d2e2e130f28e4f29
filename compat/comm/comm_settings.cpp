// TComm's settings: the setters, and their translation into the port's DCB
// and COMMTIMEOUTS.
#include "compat/comm/comm.h"

namespace {

DWORD DtrBits(TDtrControl control)
{
    switch (control) {
    case DtrEnable:
        return DTR_CONTROL_ENABLE;
    case DtrHandshake:
        return DTR_CONTROL_HANDSHAKE;
    default:
        return DTR_CONTROL_DISABLE;
    }
}

DWORD RtsBits(TRtsControl control)
{
    switch (control) {
    case RtsEnable:
        return RTS_CONTROL_ENABLE;
    case RtsHandshake:
        return RTS_CONTROL_HANDSHAKE;
    case RtsTransmissionAvailable:
        return RTS_CONTROL_TOGGLE;
    default:
        return RTS_CONTROL_DISABLE;
    }
}

} // namespace

bool TComm::Deferred(bool lineSetting)
{
    if (FUpdateCount == 0)
        return false;
    (lineSetting ? FLineSettingsDue : FTimeoutsDue) = true;
    return true;
}

template <typename T>
void TComm::SetLineSetting(T &field, T Value)
{
    if (field == Value)
        return;
    field = Value;
    if (FComHandle && !Deferred(true))
        ApplyLineSettings();
}

template <typename T>
void TComm::SetTimeout(T &field, T Value)
{
    if (field == Value)
        return;
    field = Value;
    if (FComHandle && !Deferred(false))
        ApplyTimeouts();
}

void TComm::BeginUpdate() { ++FUpdateCount; }

DWORD TComm::EndUpdate()
{
    if (FUpdateCount == 0 || --FUpdateCount > 0)
        return ERROR_SUCCESS;
    const bool lines = FLineSettingsDue, timeouts = FTimeoutsDue;
    FLineSettingsDue = FTimeoutsDue = false;
    if (!FComHandle || (!lines && !timeouts))
        return ERROR_SUCCESS;
    DWORD timeoutsError = ERROR_SUCCESS;
    ErrorCause timeoutsCause;
    if (timeouts) {
        ApplyTimeouts();
        timeoutsError = FLineSettingsError;
        timeoutsCause = FRefusalCause;
    }
    if (lines)
        ApplyLineSettings();
    // Either refusal is reported; the line settings' first.
    if (FLineSettingsError == ERROR_SUCCESS && timeoutsError != ERROR_SUCCESS) {
        FLineSettingsError = timeoutsError;
        FRefusalCause = timeoutsCause;
    }
    return FLineSettingsError;
}

void TComm::SetBaudRate(DWORD Value) { SetLineSetting(FBaudRate, Value); }
void TComm::SetParityCheck(bool Value) { SetLineSetting(FParityCheck, Value); }
void TComm::SetOutx_CtsFlow(bool Value) { SetLineSetting(FOutx_CtsFlow, Value); }
void TComm::SetOutx_DsrFlow(bool Value) { SetLineSetting(FOutx_DsrFlow, Value); }
void TComm::SetDtrControl(TDtrControl Value) { SetLineSetting(FDtrControl, Value); }
void TComm::SetDsrSensitivity(bool Value) { SetLineSetting(FDsrSensitivity, Value); }
void TComm::SetTxContinueOnXoff(bool Value) { SetLineSetting(FTxContinueOnXoff, Value); }
void TComm::SetOutx_XonXoffFlow(bool Value) { SetLineSetting(FOutx_XonXoffFlow, Value); }
void TComm::SetInx_XonXoffFlow(bool Value) { SetLineSetting(FInx_XonXoffFlow, Value); }
void TComm::SetReplaceWhenParityError(bool Value) { SetLineSetting(FReplaceWhenParityError, Value); }
void TComm::SetIgnoreNullChar(bool Value) { SetLineSetting(FIgnoreNullChar, Value); }
void TComm::SetRtsControl(TRtsControl Value) { SetLineSetting(FRtsControl, Value); }
void TComm::SetXonLimit(WORD Value) { SetLineSetting(FXonLimit, Value); }
void TComm::SetXoffLimit(WORD Value) { SetLineSetting(FXoffLimit, Value); }
void TComm::SetByteSize(TByteSize Value) { SetLineSetting(FByteSize, Value); }
void TComm::SetParity(TParity Value) { SetLineSetting(FParity, Value); }
void TComm::SetStopBits(TStopBits Value) { SetLineSetting(FStopBits, Value); }
void TComm::SetXonChar(char Value) { SetLineSetting(FXonChar, Value); }
void TComm::SetXoffChar(char Value) { SetLineSetting(FXoffChar, Value); }
void TComm::SetReplacedChar(char Value) { SetLineSetting(FReplacedChar, Value); }

void TComm::SetReadIntervalTimeout(DWORD Value) { SetTimeout(FReadIntervalTimeout, Value); }
void TComm::SetReadTotalTimeoutMultiplier(DWORD Value) { SetTimeout(FReadTotalTimeoutMultiplier, Value); }
void TComm::SetReadTotalTimeoutConstant(DWORD Value) { SetTimeout(FReadTotalTimeoutConstant, Value); }
void TComm::SetWriteTotalTimeoutMultiplier(DWORD Value) { SetTimeout(FWriteTotalTimeoutMultiplier, Value); }
void TComm::SetWriteTotalTimeoutConstant(DWORD Value) { SetTimeout(FWriteTotalTimeoutConstant, Value); }

void TComm::ApplyLineSettings()
{
    DCB dcb{};
    // The fields not set below keep what the port had; when it cannot say,
    // they start from a zeroed block rather than from whatever was there.
    if (!GetCommState(FComHandle, &dcb)) {
        dcb = DCB{};
        dcb.DCBlength = sizeof(DCB);
    }
    dcb.BaudRate = FBaudRate;

    // The whole flags word, built anew: fAbortOnError and the bits above it stay 0.
    DWORD flags = DCB_fBinary;
    if (FParityCheck)
        flags |= DCB_fParity;
    if (FOutx_CtsFlow)
        flags |= DCB_fOutxCtsFlow;
    if (FOutx_DsrFlow)
        flags |= DCB_fOutxDsrFlow;
    flags |= DtrBits(FDtrControl);
    if (FDsrSensitivity)
        flags |= DCB_fDsrSensitivity;
    if (FTxContinueOnXoff)
        flags |= DCB_fTXContinueOnXoff;
    if (FOutx_XonXoffFlow)
        flags |= DCB_fOutX;
    if (FInx_XonXoffFlow)
        flags |= DCB_fInX;
    if (FReplaceWhenParityError)
        flags |= DCB_fErrorChar;
    if (FIgnoreNullChar)
        flags |= DCB_fNull;
    flags |= RtsBits(FRtsControl);
    dcb.Flags = flags;

    dcb.XonLim = FXonLimit;
    dcb.XoffLim = FXoffLimit;
    dcb.ByteSize = static_cast<BYTE>(static_cast<uint8_t>(FByteSize) + 5);
    dcb.Parity = static_cast<BYTE>(FParity);
    dcb.StopBits = static_cast<BYTE>(FStopBits);
    dcb.XonChar = FXonChar;
    dcb.XoffChar = FXoffChar;
    dcb.ErrorChar = FReplacedChar;
    FLineSettingsError = ERROR_SUCCESS;
    FRefusalCause = ErrorCause{};
    if (!SetCommState(FComHandle, &dcb))
        ReportRefusedSetting("SetCommState");
}

void TComm::ApplyTimeouts()
{
    COMMTIMEOUTS timeouts;
    timeouts.ReadIntervalTimeout = FReadIntervalTimeout;
    timeouts.ReadTotalTimeoutMultiplier = FReadTotalTimeoutMultiplier;
    timeouts.ReadTotalTimeoutConstant = FReadTotalTimeoutConstant;
    timeouts.WriteTotalTimeoutMultiplier = FWriteTotalTimeoutMultiplier;
    timeouts.WriteTotalTimeoutConstant = FWriteTotalTimeoutConstant;
    FLineSettingsError = ERROR_SUCCESS;
    FRefusalCause = ErrorCause{};
    if (!SetCommTimeouts(FComHandle, &timeouts))
        ReportRefusedSetting("SetCommTimeouts");
}
