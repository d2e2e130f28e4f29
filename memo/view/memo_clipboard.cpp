#include "memo/view/memo_clipboard.h"

#include "memo/view/memo_display.h"

namespace {

const QString kPlainText = QStringLiteral("text/plain");

} // namespace

MemoClipboardData::MemoClipboardData(textstore::TextSlice slice) : slice_(std::move(slice)) {}

QStringList MemoClipboardData::formats() const { return {kPlainText}; }

bool MemoClipboardData::hasFormat(const QString &mimeType) const { return mimeType == kPlainText; }

QVariant MemoClipboardData::retrieveData(const QString &mimeType, QMetaType type) const
{
    if (mimeType != kPlainText)
        return {};
    QString text;
    memodisplay::ClipboardStream stream(text);
    if (type.id() == QMetaType::QByteArray) {
        // UTF-8 a chunk at a time, so that the whole text is never held twice.
        QByteArray utf8;
        utf8.reserve(qsizetype(slice_.Size()));
        slice_.ForEachChunk([&](const char *bytes, std::size_t count) {
            stream.Feed(bytes, count);
            utf8 += text.toUtf8();
            text.resize(0);
        });
        stream.Finish();
        utf8 += text.toUtf8();
        return utf8;
    }
    text.reserve(qsizetype(slice_.Size()));
    slice_.ForEachChunk([&](const char *bytes, std::size_t count) { stream.Feed(bytes, count); });
    stream.Finish();
    return text;
}
