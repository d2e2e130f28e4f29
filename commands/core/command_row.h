// One row of a command list: a named frame to send, how it is written, the
// pause after it, and whether runs take it.  Rows read from a file carry the
// keys this version does not know, so that a round trip keeps them (a later
// row's expectation or transfer).
#pragma once

#include <optional>
#include <string>

#include "commands/core/frame_options.h"

namespace commands {

// The longest pause after a row: an hour.
constexpr int kMaxDelayMs = 3600000;

struct CommandRow {
    std::string name; // code page 936 text, as the window holds it
    std::string data; // code page 936 text: escaped text, or hex when format.hex
    FrameOptions format;
    int delayMs = 0; // after the row's last byte has left the line
    bool enabled = true;
    // The file's keys this version does not know, each as a JSON object's
    // text ("" when there are none): the row's own, and its checksum's.
    std::string extraJson;
    std::string checksumExtraJson;

    bool operator==(const CommandRow &other) const;
    bool operator!=(const CommandRow &other) const { return !(*this == other); }
};

// The row's columns, as the window shows them and errors name them.
enum class RowField : unsigned char { Name, Data, Hex, Ending, Checksum, Delay, Enabled };

// The column's caption ("数据", "校验", ...).
const char *FieldCaption(RowField field);

struct RowFault {
    RowField field = RowField::Data;
    int column = 0; // for Data: the character, 1-based
    // The operator's message (UTF-8, Chinese), with the column's caption:
    // "数据第 5 个字符：未知的转义“\q”…".
    std::string message;
};

struct PreparedRow {
    std::string bytes;
    std::optional<RowFault> fault;
    bool ok() const { return !fault; }
};

// The row's bytes, or what is wrong with it (nothing of a bad row is sent).
PreparedRow PrepareRow(const CommandRow &row);

} // namespace commands
