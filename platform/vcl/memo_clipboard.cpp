/*
 * Offers a slice of stored text as plain text and converts it only when retrieveData is asked for
 * it, so making the object costs no conversion.
 */
#include "platform/vcl/memo_clipboard.h"

#include "platform/vcl/memo_display.h"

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
    text.reserve(qsizetype(slice_.Size()));
    memodisplay::ClipboardStream stream(text);
    slice_.ForEachChunk([&](const char *bytes, std::size_t count) { stream.Feed(bytes, count); });
    stream.Finish();
    // A request for a byte array gets UTF-8; any other type gets the QString.
    if (type.id() == QMetaType::QByteArray)
        return text.toUtf8();
    return text;
}
