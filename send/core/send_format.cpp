#include "send/core/send_format.h"

const char *LineBreakBytes(LineBreak lineBreak)
{
    switch (lineBreak) {
    case LineBreak::Lf:
        return "\n";
    case LineBreak::Cr:
        return "\r";
    case LineBreak::CrLf:
        break;
    }
    return "\r\n";
}

const char *EndingBytes(SendEnding ending)
{
    switch (ending) {
    case SendEnding::Cr:
        return "\r";
    case SendEnding::Lf:
        return "\n";
    case SendEnding::CrLf:
        return "\r\n";
    case SendEnding::None:
        break;
    }
    return "";
}

std::string ApplyLineBreaks(const std::string &text, LineBreak lineBreak)
{
    if (lineBreak == LineBreak::CrLf)
        return text;
    const char replacement = *LineBreakBytes(lineBreak);
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            out.push_back(replacement);
            ++i;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}
