/*
 * Converts a block's displayed text into the bytes it stands for, and between text positions and
 * string offsets. The byte functions share one walk over the characters, so the length that
 * ByteLength reports matches what AppendBytes writes. The position functions share Width instead,
 * which counts characters rather than bytes. How a block ends is not in its text: BreakBytes gives
 * that part from the block's state.
 */
#include "platform/vcl/memo_text.h"

#include "platform/vcl/gbk_display.h"

namespace memotext {
namespace {

// Calls sink(bytes, count) for each shown character of shown, in order.
template <typename Sink>
void ForEachBytes(QStringView shown, Sink &&sink)
{
    const qsizetype n = shown.size();
    char bytes[2];
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = shown[i].unicode();
        // A marker yields bytes just when the separator follows it, and then both characters are
        // consumed together. A separator without a marker goes through gbk::CharBytes below like
        // other characters.
        if (IsMark(c)) {
            if (i + 1 < n && shown[i + 1].unicode() == kLineSeparator) {
                sink(c == kLfMark ? "\n" : "\r", 1);
                ++i;
            }
            continue;
        }
        sink(bytes, gbk::CharBytes(c, bytes));
    }
}

} // namespace

const char *BreakBytes(int blockState)
{
    switch (static_cast<BreakKind>(blockState)) {
    case BreakKind::Lf:
        return "\n";
    case BreakKind::Cr:
        return "\r";
    case BreakKind::Soft:
        return "";
    case BreakKind::CrLf:
    default:
        return "\r\n";
    }
}

void AppendBytes(QStringView shown, AnsiString &out)
{
    ForEachBytes(shown, [&](const char *bytes, int count) { out.append(bytes, size_t(count)); });
}

int ByteLength(QStringView shown)
{
    int length = 0;
    ForEachBytes(shown, [&](const char *, int count) { length += count; });
    return length;
}

// The text positions shown[i] takes: a marker none, a marked separator one,
// a bare separator (CR LF) two, any other character one.
static int Width(QStringView shown, qsizetype i)
{
    const char16_t c = shown[i].unicode();
    if (IsMark(c))
        return 0;
    if (c == kLineSeparator)
        return i > 0 && IsMark(shown[i - 1].unicode()) ? 1 : 2;
    return 1;
}

int TextLength(QStringView shown)
{
    int length = 0;
    for (qsizetype i = 0; i < shown.size(); ++i)
        length += Width(shown, i);
    return length;
}

int OffsetOfTextPosition(QStringView shown, int p)
{
    int text = 0;
    for (qsizetype i = 0; i < shown.size(); ++i) {
        const int width = Width(shown, i);
        // Zero-width markers can't satisfy this test, so the result skips past them. For a, LF
        // marker, separator, b, position 1 gives offset 2. For a, bare separator, b, positions 1
        // and 2 both give offset 1.
        if (p < text + width)
            return int(i);
        text += width;
    }
    return int(shown.size());
}

QString ForClipboard(QStringView shown)
{
    QString out;
    out.reserve(shown.size());
    for (const QChar c : shown) {
        if (IsMark(c.unicode()))
            continue;
        out.append(c.unicode() == kLineSeparator ? QChar(u'\n') : c);
    }
    return out;
}

} // namespace memotext
