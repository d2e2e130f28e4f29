// What the hex view puts on the clipboard: the selected bytes as hex text
// ("48 65 6C 6C 6F"), made only when a paste asks for it, from a slice that
// shares the store's blocks, so that copying a whole flood returns at once.
#pragma once

#include <QMimeData>

#include "memo/textstore/text_slice.h"

class MemoHexClipboardData : public QMimeData {
public:
    explicit MemoHexClipboardData(textstore::TextSlice slice);

    QStringList formats() const override;
    bool hasFormat(const QString &mimeType) const override;

protected:
    QVariant retrieveData(const QString &mimeType, QMetaType type) const override;

private:
    textstore::TextSlice slice_;
};
