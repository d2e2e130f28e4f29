// How a send memo's text becomes the bytes of one send: its line breaks
// rewritten, an ending appended, or the text read as hex digits.  The default
// format sends the text's bytes unchanged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// What each CR LF of the text goes out as.  Only the pair is a line break
// here (the memo writes every break as CR LF); a lone CR or LF is data.
enum class LineBreak : uint8_t { CrLf, Lf, Cr };
// Appended once to every send.
enum class SendEnding : uint8_t { None, Cr, Lf, CrLf };

struct SendFormat {
    LineBreak lineBreak = LineBreak::CrLf;
    SendEnding ending = SendEnding::None;
    bool hex = false; // the text is hex digits ("55 AA 0d0a"); line breaks do not apply
};

// The line break's and the ending's bytes.
const char *LineBreakBytes(LineBreak lineBreak);
const char *EndingBytes(SendEnding ending);

// The bytes that one send of text puts on the line.
std::string ApplyLineBreaks(const std::string &text, LineBreak lineBreak);
