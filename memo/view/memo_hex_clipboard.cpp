#include "memo/view/memo_hex_clipboard.h"

#include <string>

#include "compat/rtl/hex_text.h"

namespace {

const QString kPlainText = QStringLiteral("text/plain");

} // namespace

MemoHexClipboardData::MemoHexClipboardData(textstore::TextSlice slice) : slice_(std::move(slice)) {}

QStringList MemoHexClipboardData::formats() const { return {kPlainText}; }

bool MemoHexClipboardData::hasFormat(const QString &mimeType) const { return mimeType == kPlainText; }

QVariant MemoHexClipboardData::retrieveData(const QString &mimeType, QMetaType type) const
{
    if (mimeType != kPlainText)
        return {};
    // Hex text is ASCII: the same bytes serve as UTF-8 and as Latin-1.
    QByteArray text;
    text.reserve(qsizetype(std::min<uint64_t>(slice_.Size() * 3, uint64_t(1) << 30)));
    slice_.ForEachChunk([&](const char *bytes, std::size_t count) {
        if (count == 0)
            return;
        if (!text.isEmpty())
            text += ' ';
        const std::string hex = FormatHexBytes(bytes, count);
        text.append(hex.data(), qsizetype(hex.size()));
    });
    if (type.id() == QMetaType::QByteArray)
        return text;
    return QString::fromLatin1(text);
}
