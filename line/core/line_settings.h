// The serial line settings the port settings dialog offers, as one value:
// data bits, parity, stop bits, flow control and the DTR and RTS lines.  They
// are TComm's own properties: read from a component, given to one as a single
// change, and kept as words in the settings file between runs.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "compat/comm/comm.h"

// How the line is paced.  RTS/CTS drives RTS itself and DSR/DTR drives DTR
// itself, so the line's own choice then does not apply.
enum class FlowControl : uint8_t { None, RtsCts, XonXoff, DsrDtr };

struct LineSettings {
    TByteSize byteSize = TByteSize::_8;
    TParity parity = TParity::None;
    TStopBits stopBits = TStopBits::_1;
    FlowControl flow = FlowControl::None;
    bool dtr = true; // raised, unless flow control drives it
    bool rts = true;

    bool operator==(const LineSettings &o) const
    {
        return byteSize == o.byteSize && parity == o.parity && stopBits == o.stopBits && flow == o.flow &&
               dtr == o.dtr && rts == o.rts;
    }
    bool operator!=(const LineSettings &o) const { return !(*this == o); }
};

// The settings comm's properties hold.  A line that flow control drives
// reads as raised.
LineSettings ReadLineSettings(const TComm &comm);

// Gives comm's properties the settings as one change: an open port gets them
// in one application.  Returns the port's refusal (TComm::EndUpdate).
DWORD WriteLineSettings(TComm &comm, const LineSettings &settings);

enum class LineField : uint8_t { ByteSize, Parity, StopBits, Flow, Dtr, Rts };

// The fields that differ, in the order above.  A line that flow control
// drives in `to` does not count.
std::vector<LineField> ChangedFields(const LineSettings &from, const LineSettings &to);

// The settings file's words: dataBits "5".."8"; parity "none", "odd", "even",
// "mark", "space"; stopBits "1", "1.5", "2"; flow "none", "rtscts",
// "xonxoff", "dsrdtr"; dtr and rts "on", "off".
using SettingsEntries = std::map<std::string, std::string>;
SettingsEntries LineSettingsEntries(const LineSettings &settings);
// A field missing from entries, or with a word not listed above, keeps its
// value from base.
LineSettings LineSettingsFromEntries(const SettingsEntries &entries, const LineSettings &base);
