#include "memo/view/memo_accessible_text.h"

#include <algorithm>
#include <string>

#include "memo/view/memo_display.h"

namespace memoaccessible {
namespace {

bool IsBreak(char b) { return b == '\r' || b == '\n'; }

// Shows bytes that start at a character boundary: runs between breaks as the
// view shows them (a CR or LF is never a pair's trail), each break byte as
// itself.
void AppendShown(const std::string &bytes, QString &out)
{
    memodisplay::ShownParagraph shown;
    std::size_t i = 0;
    while (i < bytes.size()) {
        std::size_t run = i;
        while (run < bytes.size() && !IsBreak(bytes[run]))
            ++run;
        if (run > i) {
            memodisplay::Show(bytes.data() + i, run - i, shown);
            out += shown.text;
        }
        if (run < bytes.size())
            out += QChar(char16_t(bytes[run]));
        i = run + 1;
    }
}

} // namespace

QString ShownText(const textstore::TextStore &store, uint64_t begin, uint64_t end)
{
    end = std::min(end, store.Positions());
    if (begin >= end)
        return {};
    // A position on the LF of a CR LF maps to the CR, one character early.
    const uint64_t first = store.OffsetOfPosition(begin);
    const uint64_t firstPosition = store.PositionOfOffset(first);
    // A character takes at most two bytes; one more lets the last lead see its trail.
    std::string bytes;
    store.Read(first, 2 * (end - firstPosition) + 1, bytes);
    QString shown;
    shown.reserve(qsizetype(bytes.size()));
    AppendShown(bytes, shown);
    return shown.mid(qsizetype(begin - firstPosition), qsizetype(end - begin));
}

Line LineAt(const textstore::TextStore &store, uint64_t position)
{
    const textstore::Paragraph paragraph = store.ParagraphOf(store.OffsetOfPosition(position));
    return {store.PositionOfOffset(paragraph.start), store.PositionOfOffset(paragraph.end)};
}

} // namespace memoaccessible
