// What a memo puts on the clipboard: a copy of the selected bytes, shared
// with the text store rather than converted, so that copying a whole day of
// traffic returns at once.  The text is made only when a paste asks for it.
#pragma once

#include <string>

#include <QMimeData>

#include "memo/textstore/text_store.h"

class MemoClipboardData : public QMimeData {
public:
    explicit MemoClipboardData(textstore::TextSlice slice);

    // The bytes copied, for a paste into a memo.
    std::string Bytes() const { return slice_.ToString(); }

    QStringList formats() const override;
    bool hasFormat(const QString &mimeType) const override;

protected:
    QVariant retrieveData(const QString &mimeType, QMetaType type) const override;

private:
    textstore::TextSlice slice_;
};
