#include "platform/vcl/memo_feed.h"

#include "platform/vcl/gbk_display.h"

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

void ReceiveFeed::Reset(int column)
{
    column_ = column;
    heldLead_ = -1;
    afterCr_ = false;
}

void ReceiveFeed::AddChar(char16_t c, FeedEdit &edit)
{
    if (column_ >= maxLine_)
        AddBreak(BreakKind::Soft, edit);
    edit.text.append(QChar(c));
    ++column_;
}

void ReceiveFeed::AddBreak(BreakKind kind, FeedEdit &edit)
{
    edit.text.append(QChar(kParagraphSeparator));
    edit.breaks.push_back(kind);
    column_ = 0;
}

void ReceiveFeed::Feed(const char *data, std::size_t count, FeedEdit &edit)
{
    const auto *bytes = reinterpret_cast<const unsigned char *>(data);
    edit.text.reserve(edit.text.size() + qsizetype(count) + qsizetype(count) / maxLine_ + 1);
    std::size_t i = 0;
    if (count > 0 && heldLead_ >= 0) {
        if (const char16_t c = gbk::PairChar(static_cast<unsigned char>(heldLead_), bytes[0])) {
            edit.completeHeldLead = c;
            ++i;
        }
    }
    if (count > i && afterCr_ && bytes[i] == '\n') {
        edit.crBecomesCrLf = true;
        ++i;
    }
    heldLead_ = -1;
    afterCr_ = false;

    while (i < count) {
        const unsigned char b = bytes[i];
        if (b == '\r') {
            if (i + 1 < count && bytes[i + 1] == '\n') {
                AddBreak(BreakKind::CrLf, edit);
                i += 2;
            } else {
                AddBreak(BreakKind::Cr, edit);
                afterCr_ = (i + 1 == count);
                ++i;
            }
            continue;
        }
        if (b == '\n') {
            AddBreak(BreakKind::Lf, edit);
            ++i;
            continue;
        }
        if (gbk::IsLeadByte(b)) {
            if (i + 1 == count) {
                AddChar(gbk::ByteChar(b), edit);
                heldLead_ = b;
                ++i;
                continue;
            }
            if (const char16_t c = gbk::PairChar(b, bytes[i + 1])) {
                AddChar(c, edit);
                i += 2;
                continue;
            }
        }
        AddChar(gbk::ByteChar(b), edit);
        ++i;
    }
}
