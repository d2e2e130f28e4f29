// A command list's file: JSON (docs/command-lists.md), an object whose
// "commands" array holds the rows; keys this version does not know, at the
// top level, in a row or in a row's checksum, come back on the next save.
// Texts are UTF-8 in the file and code page 936 in the rows.
#pragma once

#include <string>
#include <string_view>

#include "commands/core/command_list.h"

namespace commands {

struct ListFileResult {
    bool ok = false;
    CommandListDocument document; // when ok
    // When not ok (UTF-8, Chinese): the file, and for a bad row its number
    // (from 1) and name and what is wrong with it.
    std::string error;
};

// The largest file read: far beyond any list an operator keeps.
constexpr std::size_t kMaxListFileBytes = 64u << 20;

// fileName is only for the message.
ListFileResult ParseCommandList(std::string_view json, const std::string &fileName);
ListFileResult ReadCommandList(const std::string &path);

// Two-space indented JSON, one key a line, ending in a line break.  A byte
// that is no character of code page 936 is written "\xHH" in escaped data
// (the same bytes go out) and "?" in a name or in hex data.
std::string FormatCommandList(const CommandListDocument &document);
// Writes a temporary file beside it and renames it over the file, so that
// a failure leaves the old file whole.
bool WriteCommandList(const std::string &path, const CommandListDocument &document, std::string &error);

} // namespace commands
