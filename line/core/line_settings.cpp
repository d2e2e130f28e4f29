#include "line/core/line_settings.h"

#include <array>
#include <utility>

namespace {

// Each field's words, by the enumeration's ordinal.
constexpr std::array<const char *, 4> kByteSizeWords = {"5", "6", "7", "8"};
constexpr std::array<const char *, 5> kParityWords = {"none", "odd", "even", "mark", "space"};
constexpr std::array<const char *, 3> kStopBitsWords = {"1", "1.5", "2"};
constexpr std::array<const char *, 4> kFlowWords = {"none", "rtscts", "xonxoff", "dsrdtr"};

template <typename E, std::size_t N>
const char *WordOf(const std::array<const char *, N> &words, E value)
{
    const auto index = static_cast<std::size_t>(value);
    return index < N ? words[index] : words[0];
}

// Sets *value to the enumerator whose word entries holds under key; leaves it
// when the key is missing or its word unknown.
template <typename E, std::size_t N>
void Take(const SettingsEntries &entries, const char *key, const std::array<const char *, N> &words, E *value)
{
    auto it = entries.find(key);
    if (it == entries.end())
        return;
    for (std::size_t i = 0; i < N; ++i)
        if (it->second == words[i]) {
            *value = static_cast<E>(i);
            return;
        }
}

void TakeSwitch(const SettingsEntries &entries, const char *key, bool *value)
{
    auto it = entries.find(key);
    if (it == entries.end())
        return;
    if (it->second == "on")
        *value = true;
    else if (it->second == "off")
        *value = false;
}

} // namespace

LineSettings ReadLineSettings(const TComm &comm)
{
    LineSettings s;
    s.byteSize = comm.ByteSize();
    s.parity = comm.Parity();
    s.stopBits = comm.StopBits();
    if (comm.Outx_CtsFlow() || comm.RtsControl() == RtsHandshake)
        s.flow = FlowControl::RtsCts;
    else if (comm.Outx_XonXoffFlow() || comm.Inx_XonXoffFlow())
        s.flow = FlowControl::XonXoff;
    else if (comm.Outx_DsrFlow() || comm.DtrControl() == DtrHandshake)
        s.flow = FlowControl::DsrDtr;
    s.dtr = comm.DtrControl() != DtrDisable;
    s.rts = comm.RtsControl() != RtsDisable;
    return s;
}

DWORD WriteLineSettings(TComm &comm, const LineSettings &s)
{
    comm.BeginUpdate();
    comm.SetByteSize(s.byteSize);
    comm.SetParity(s.parity);
    comm.SetStopBits(s.stopBits);
    comm.SetOutx_CtsFlow(s.flow == FlowControl::RtsCts);
    comm.SetOutx_XonXoffFlow(s.flow == FlowControl::XonXoff);
    comm.SetInx_XonXoffFlow(s.flow == FlowControl::XonXoff);
    comm.SetOutx_DsrFlow(s.flow == FlowControl::DsrDtr);
    comm.SetRtsControl(s.flow == FlowControl::RtsCts ? RtsHandshake : s.rts ? RtsEnable : RtsDisable);
    comm.SetDtrControl(s.flow == FlowControl::DsrDtr ? DtrHandshake : s.dtr ? DtrEnable : DtrDisable);
    return comm.EndUpdate();
}

std::vector<LineField> ChangedFields(const LineSettings &from, const LineSettings &to)
{
    std::vector<LineField> changed;
    if (from.byteSize != to.byteSize)
        changed.push_back(LineField::ByteSize);
    if (from.parity != to.parity)
        changed.push_back(LineField::Parity);
    if (from.stopBits != to.stopBits)
        changed.push_back(LineField::StopBits);
    if (from.flow != to.flow)
        changed.push_back(LineField::Flow);
    if (from.dtr != to.dtr && to.flow != FlowControl::DsrDtr)
        changed.push_back(LineField::Dtr);
    if (from.rts != to.rts && to.flow != FlowControl::RtsCts)
        changed.push_back(LineField::Rts);
    return changed;
}

SettingsEntries LineSettingsEntries(const LineSettings &s)
{
    return {{"dataBits", WordOf(kByteSizeWords, s.byteSize)},
            {"parity", WordOf(kParityWords, s.parity)},
            {"stopBits", WordOf(kStopBitsWords, s.stopBits)},
            {"flow", WordOf(kFlowWords, s.flow)},
            {"dtr", s.dtr ? "on" : "off"},
            {"rts", s.rts ? "on" : "off"}};
}

LineSettings LineSettingsFromEntries(const SettingsEntries &entries, const LineSettings &base)
{
    LineSettings s = base;
    Take(entries, "dataBits", kByteSizeWords, &s.byteSize);
    Take(entries, "parity", kParityWords, &s.parity);
    Take(entries, "stopBits", kStopBitsWords, &s.stopBits);
    Take(entries, "flow", kFlowWords, &s.flow);
    TakeSwitch(entries, "dtr", &s.dtr);
    TakeSwitch(entries, "rts", &s.rts);
    return s;
}
